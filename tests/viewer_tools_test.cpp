// Viewer programs written by others against the real server on loopback: vncsnapshot's JPEG
// what TigerVNC's vncviewer and gtk-vnc's gvncviewer draw on a virtual X display, and what
// noVNC draws in headless Chromium must show the painted screen.
// A test is skipped when a program it needs is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/posix_network.h"
#include "support/child_process.h"
#include "support/rfb_client.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/trace_file.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using testing::ChildProcess;
using testing::FileText;
using testing::Installed;
using testing::Scratch;
using testing::ServerHarness;
using Clock = std::chrono::steady_clock;


// Runs a program to its end; its exit status, or nothing when it does not end in time.
std::optional<int> RunToEnd(const std::vector<std::string>& args, const std::string& logPath,
                            const std::vector<std::string>& environment = {},
                            int timeoutMs = 20000) {
  ChildProcess child(args, environment, logPath);
  return child.WaitForExit(timeoutMs);
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, top row first

  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// A binary PPM (P6) with 8-bit samples, as ImageMagick writes it.
std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto field = [&]() -> std::string {
    std::string word;
    char c;
    while (in.get(c)) {
      if (c == '#') {
        std::string comment;
        std::getline(in, comment);
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) return word;
      } else {
        word += c;
      }
    }
    return word;
  };
  if (field() != "P6") return std::nullopt;
  Image image;
  image.width = std::atoi(field().c_str());
  image.height = std::atoi(field().c_str());
  if (field() != "255" || image.width <= 0 || image.height <= 0) return std::nullopt;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  if (!in.read(reinterpret_cast<char*>(image.rgb.data()),
               static_cast<std::streamsize>(image.rgb.size()))) {
    return std::nullopt;
  }
  return image;
}

// The screen as a full-colour viewer shows it: each RGB565 channel in the top bits of a byte,
// green cut to greenBits when the viewer asked for fewer than six.
Image Widened(const std::vector<std::uint16_t>& screen, int width, int height,
              int greenBits = 6) {
  Image image{width, height, {}};
  const int greenMask = (0xFF << (8 - greenBits)) & 0xFF;
  for (std::uint16_t p : screen) {
    image.rgb.push_back(static_cast<std::uint8_t>((p >> 8) & 0xF8));
    image.rgb.push_back(static_cast<std::uint8_t>((p >> 3) & greenMask));
    image.rgb.push_back(static_cast<std::uint8_t>((p << 3) & 0xF8));
  }
  return image;
}

// Large flat blocks of clearly different colours, two across and three down, so that lossy
// pictures stay close and a swapped, mirrored or shifted picture shows. The top left block's
// colour appears nowhere else.
std::vector<std::uint16_t> BlockScreen(int width, int height) {
  static constexpr std::uint16_t kColours[] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
  std::vector<std::uint16_t> screen(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int block = (y * 3 / height) * 2 + (x * 2 / width);
      screen[static_cast<std::size_t>(y) * width + x] = kColours[block];
    }
  }
  return screen;
}

struct Comparison {
  double meanDifference = 0;  // per channel, over the whole picture
  int largestDifference = 0;  // per channel
  long differingPixels = 0;
};

// Compares expected with the part of actual whose top left corner is at (left, top).
Comparison Compare(const Image& actual, int left, int top, const Image& expected) {
  Comparison result;
  double total = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const std::uint8_t* a = actual.at(left + x, top + y);
      const std::uint8_t* e = expected.at(x, y);
      bool differs = false;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(a[c] - e[c]);
        total += d;
        result.largestDifference = std::max(result.largestDifference, d);
        differs |= d != 0;
      }
      result.differingPixels += differs;
    }
  }
  result.meanDifference = total / (3.0 * expected.width * expected.height);
  return result;
}

Image Crop(const Image& image, int left, int top, int width, int height) {
  Image part{width, height, {}};
  for (int y = top; y < top + height; ++y) {
    part.rgb.insert(part.rgb.end(), image.at(left, y), image.at(left + width, y));
  }
  return part;
}

TEST(VncsnapshotViewer, JpegShowsTheScreen) {
  for (const char* tool : {"vncsnapshot", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    int width, height;
    int left, top, cropWidth, cropHeight;  // the -rect asked for; all zero for the whole screen
  } cases[] = {
      {240, 320, 0, 0, 0, 0},
      {250, 330, 0, 0, 0, 0},
      // The server always sends the whole screen; the viewer must still cut its part, which
      // here takes in four blocks.
      {240, 320, 70, 180, 100, 60},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    const std::string name = "vncsnapshot-" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + (c.cropWidth != 0 ? "-rect" : "");
    SCOPED_TRACE(name);
    server::ServerConfig config;
    config.ufreq = 20;
    ServerHarness harness(config, c.width, c.height);
    const auto screen = BlockScreen(c.width, c.height);
    harness.display.Paint(screen);

    std::vector<std::string> args = {"vncsnapshot", "-quiet"};
    if (c.cropWidth != 0) {
      args.insert(args.end(),
                  {"-rect", std::to_string(c.cropWidth) + "x" + std::to_string(c.cropHeight) + "+" +
                                std::to_string(c.left) + "+" + std::to_string(c.top)});
    }
    const std::string jpeg = scratch.ScreenshotPath(name + ".jpg");
    args.insert(args.end(), {"127.0.0.1::" + std::to_string(harness.port()), jpeg});
    const std::string log = scratch / (name + ".log");
    ASSERT_EQ(RunToEnd(args, log), 0) << FileText(log);
    const std::string ppm = scratch / (name + ".ppm");
    ASSERT_EQ(RunToEnd({"convert", jpeg, "-depth", "8", ppm}, scratch / "convert.log"), 0)
        << FileText(scratch / "convert.log");

    const auto picture = ReadPpm(ppm);
    ASSERT_TRUE(picture);
    Image expected = Widened(screen, c.width, c.height);
    if (c.cropWidth != 0) expected = Crop(expected, c.left, c.top, c.cropWidth, c.cropHeight);
    ASSERT_EQ(picture->width, expected.width);
    ASSERT_EQ(picture->height, expected.height);
    // At its full quality JPEG moves flat colours by a few steps at most; anything misplaced
    // or miscoloured costs far more.
    const Comparison result = Compare(*picture, 0, 0, expected);
    EXPECT_LT(result.meanDifference, 1.0);
    EXPECT_LE(result.largestDifference, 16);
  }
}

struct Located {
  int left = 0, top = 0;
};

// The top left corner of the expected picture in the screenshot: the first pixel of the
// colour that only the picture's top left block has.
std::optional<Located> Locate(const Image& shot, const Image& expected) {
  const std::uint8_t* anchor = expected.at(0, 0);
  for (int y = 0; y + expected.height <= shot.height; ++y) {
    for (int x = 0; x + expected.width <= shot.width; ++x) {
      if (std::equal(anchor, anchor + 3, shot.at(x, y))) return Located{x, y};
    }
  }
  return std::nullopt;
}

// What a viewer program needs to show a server's screen in a window of its own.
struct WindowViewer {
  const char* name;
  // The program's command line for the server's port.
  std::vector<std::string> (*arguments)(std::uint16_t port);
  // Screens it is shown, each a width and a height.
  std::vector<std::pair<int, int>> sizes = {{240, 320}, {250, 330}};
  // The bits of green in the pixel format it asks for.
  int greenBits = 6;
};

// Starts the viewer on a private Xvfb against a server that paints flat blocks, then changes
// every pixel; screenshots of the whole X screen must show each picture exactly, in the same
// place.
void WindowShowsTheScreenAndFollowsChanges(const WindowViewer& program) {
  const std::string binary = program.arguments(5900).front();
  for (const char* tool : {"Xvfb", binary.c_str(), "import", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  Scratch scratch;
  testing::XvfbServer display(640, 480, 24);
  ASSERT_TRUE(display.Running()) << display.Problem();
  const std::string displayVariable = "DISPLAY=" + display.Display();

  for (const auto& [width, height] : program.sizes) {
    const std::string name =
        std::string(program.name) + "-" + std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(name);
    server::ServerConfig config;
    config.ufreq = 20;
    ServerHarness harness(config, width, height);
    const auto blocks = BlockScreen(width, height);
    harness.display.Paint(blocks);

    // HOME keeps the viewer away from any real user's settings.
    const std::string viewerLog = scratch / (name + "-viewer.log");
    ChildProcess viewer(program.arguments(harness.port()),
                        {displayVariable, "HOME=" + scratch.path(), "NO_AT_BRIDGE=1"}, viewerLog);

    // Screenshots until the window shows the expected picture exactly: it takes a moment to
    // appear, and a viewer's own hint may sit on it for its first seconds. The picture is
    // looked for until first found; later pictures must be in the same place.
    std::optional<Located> where;
    Comparison result;
    const std::string shot = scratch / "shot.ppm";
    auto showsExactly = [&](const Image& expected) {
      const bool locate = !where;
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (Clock::now() < deadline && viewer.Running()) {
        if (RunToEnd({"import", "-window", "root", "-depth", "8", shot}, scratch / "import.log",
                     {displayVariable}) == 0) {
          const auto picture = ReadPpm(shot);
          if (picture && locate) where = Locate(*picture, expected);
          if (picture && where) {
            result = Compare(*picture, where->left, where->top, expected);
            if (result.differingPixels == 0) return true;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      return false;
    };
    auto keepScreenshot = [&](const std::string& png) {
      EXPECT_EQ(RunToEnd({"convert", shot, scratch.ScreenshotPath(png)}, scratch / "convert.log"),
                0);
    };

    const bool shown = showsExactly(Widened(blocks, width, height, program.greenBits));
    keepScreenshot(name + ".png");
    ASSERT_TRUE(shown) << (where ? "" : "the picture was never found; ") << result.differingPixels
                       << " pixels differ; viewer log:\n"
                       << FileText(viewerLog);

    const auto changed = testing::AllValuesScreen(width, height);
    harness.display.Paint(changed);
    const bool followed = showsExactly(Widened(changed, width, height, program.greenBits));
    keepScreenshot(name + "-changed.png");
    ASSERT_TRUE(followed) << result.differingPixels
                          << " pixels differ after the change; viewer log:\n"
                          << FileText(viewerLog);
    EXPECT_TRUE(viewer.Running()) << FileText(viewerLog);
  }
}

TEST(TigervncViewer, WindowShowsTheScreenAndFollowsChanges) {
  // The two switches make it exit on a failure instead of asking in a dialog nobody answers.
  WindowShowsTheScreenAndFollowsChanges({"tigervnc", [](std::uint16_t port) {
    return std::vector<std::string>{"vncviewer", "-Shared", "-AlertOnFatalError=0",
                                    "-ReconnectOnError=0", "127.0.0.1::" + std::to_string(port)};
  }});
}

TEST(GtkVncViewer, WindowShowsTheScreenAndFollowsChanges) {
  // gtk-vnc's viewer names a display, not a port: the server's port is 5900 + that number.
  // It scales the screen to its window, which its menu bar makes at least 250 pixels wide:
  // wider screens are shown as they are. It asks for 5 bits of each colour.
  WindowShowsTheScreenAndFollowsChanges({"gvncviewer",
                                         [](std::uint16_t port) {
                                           return std::vector<std::string>{
                                               "gvncviewer",
                                               "127.0.0.1:" + std::to_string(port - 5900)};
                                         },
                                         {{320, 240}, {330, 250}},
                                         5});
}

// A free loopback port, for a helper program that is told its port.
std::uint16_t FreePort() {
  platform::PosixNetwork network;
  const platform::SocketHandle socket = network.CreateTcpSocket();
  const std::uint16_t port = network.Bind(socket, 0) ? network.LocalPort(socket) : 0;
  network.Close(socket);
  return port;
}

bool Accepts(std::uint16_t port) {
  testing::RfbClient probe;
  return probe.Connect(port);
}

// noVNC, the browser's viewer, as Debian ships it: websockify serves its pages and carries its
// WebSocket to the server; headless Chromium loads the page that connects at once, and its
// screenshot must show the painted screen exactly, and a later load the changed one.
TEST(NoVncViewer, BrowserCanvasShowsTheScreen) {
  const std::string page = "/usr/share/novnc/vnc_lite.html";
  for (const char* tool : {"chromium", "websockify", "convert"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!std::filesystem::exists(page)) GTEST_SKIP() << "noVNC is not installed";
  Scratch scratch;
  server::ServerConfig config;
  config.ufreq = 20;
  constexpr int kWidth = 240, kHeight = 320;
  ServerHarness harness(config, kWidth, kHeight);
  const std::uint16_t webPort = FreePort();
  ASSERT_NE(webPort, 0);
  ChildProcess websockify({"websockify", "--web", "/usr/share/novnc",
                           "127.0.0.1:" + std::to_string(webPort),
                           "127.0.0.1:" + std::to_string(harness.port())},
                          {}, scratch / "websockify.log");
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return Accepts(webPort); }, 20000))
      << FileText(scratch / "websockify.log");

  const std::string url = "http://127.0.0.1:" + std::to_string(webPort) +
                          "/vnc_lite.html?host=127.0.0.1&port=" + std::to_string(webPort);
  const auto shows = [&](const std::vector<std::uint16_t>& screen, const std::string& name) {
    harness.display.Paint(screen);
    const Image expected = Widened(screen, kWidth, kHeight);
    const std::string png = scratch.ScreenshotPath(name + ".png");
    const std::string ppm = scratch / (name + ".ppm");
    Comparison result;
    bool found = false;
    for (int attempt = 0; attempt < 3 && !(found && result.differingPixels == 0); ++attempt) {
      // As root Chromium runs only without its sandbox; the profile stays in the scratch folder.
      if (RunToEnd({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--user-data-dir=" + (scratch / "chromium"), "--window-size=400,420",
                    "--virtual-time-budget=10000", "--screenshot=" + png, url},
                   scratch / "chromium.log", {"HOME=" + scratch.path()}, 60000) != 0 ||
          RunToEnd({"convert", png, "-depth", "8", ppm}, scratch / "convert.log") != 0) {
        continue;
      }
      const auto picture = ReadPpm(ppm);
      const auto where = picture ? Locate(*picture, expected) : std::nullopt;
      found = where.has_value();
      if (found) result = Compare(*picture, where->left, where->top, expected);
    }
    EXPECT_TRUE(found) << name << ": the picture was never found; " << FileText(scratch / "chromium.log");
    EXPECT_EQ(result.differingPixels, 0) << name;
  };
  shows(BlockScreen(kWidth, kHeight), "novnc");
  shows(testing::AllValuesScreen(kWidth, kHeight), "novnc-changed");
}

}  // namespace
}  // namespace lanternix
