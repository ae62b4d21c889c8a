#include "support/viewer_pictures.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/posix_network.h"
#include "support/free_display.h"
#include "support/rfb_client.h"
#include "support/server_harness.h"
#include "support/trace_file.h"

namespace lanternix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what convert makes of a picture file.
std::optional<Image> Converted(const std::string& picture, const Scratch& scratch,
                               const std::string& name) {
  const std::string ppm = scratch / (name + ".ppm");
  if (RunToEnd({"convert", picture, "-depth", "8", ppm}, scratch / "convert.log") != 0) {
    return std::nullopt;
  }
  return ReadPpm(ppm);
}

bool Accepts(std::uint16_t port) {
  RfbClient probe;
  return probe.Connect(port);
}

}  // namespace

bool WaitUntilShown(ViewerPictures& viewer, const std::string& name,
                    const std::function<bool(const Image&)>& shows, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline && viewer.Running()) {
    const auto picture = viewer.Take(name);
    if (picture && shows(*picture)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

VncsnapshotPictures::VncsnapshotPictures(std::uint16_t port, const Scratch& scratch,
                                         std::string rect)
    : port_(port), scratch_(scratch), rect_(std::move(rect)) {}

std::optional<Image> VncsnapshotPictures::Take(const std::string& name) {
  std::vector<std::string> args = {"vncsnapshot", "-quiet"};
  if (!rect_.empty()) args.insert(args.end(), {"-rect", rect_});
  const std::string jpeg = scratch_.ScreenshotPath(name + ".jpg");
  args.insert(args.end(), {"127.0.0.1::" + std::to_string(port_), jpeg});
  log_ = scratch_ / (name + ".log");
  if (RunToEnd(args, log_) != 0) return std::nullopt;
  return Converted(jpeg, scratch_, name);
}

std::string VncsnapshotPictures::Log() { return FileText(log_); }

// The two switches make it exit on a failure instead of asking in a dialog nobody answers.
const WindowViewer kTigervncViewer = {"tigervnc", [](std::uint16_t port) {
  return std::vector<std::string>{"vncviewer", "-Shared", "-AlertOnFatalError=0",
                                  "-ReconnectOnError=0", "127.0.0.1::" + std::to_string(port)};
}};

// gtk-vnc's viewer names a display, not a port: the server's port is 5900 + that number. It
// asks for 5 bits of each colour.
const WindowViewer kGtkVncViewer = {"gvncviewer",
                                    [](std::uint16_t port) {
                                      return std::vector<std::string>{
                                          "gvncviewer", "127.0.0.1:" + std::to_string(port - 5900)};
                                    },
                                    5};

WindowViewerPictures::WindowViewerPictures(const WindowViewer& viewer, std::uint16_t port,
                                           const XvfbServer& display, const Scratch& scratch,
                                           const std::string& name)
    : scratch_(scratch),
      displayVariable_("DISPLAY=" + display.Display()),
      log_(scratch / (name + "-viewer.log")) {
  // gtk-vnc scales the screen to its window, which is at least as wide as its menu bar: a
  // small menu font keeps that bar narrower than the device's 240 pixels. HOME and the
  // settings folder keep the viewer away from any real user's settings.
  const std::string config = scratch / "viewer-config";
  std::filesystem::create_directories(config + "/gtk-3.0");
  std::ofstream(config + "/gtk-3.0/settings.ini") << "[Settings]\ngtk-font-name = Sans 7\n";
  viewer_ = std::make_unique<ChildProcess>(
      viewer.arguments(port),
      std::vector<std::string>{displayVariable_, "HOME=" + scratch.path(),
                               "XDG_CONFIG_HOME=" + config, "NO_AT_BRIDGE=1"},
      log_);
}

std::optional<Image> WindowViewerPictures::Take(const std::string& name) {
  shot_ = scratch_ / (name + ".ppm");
  if (RunToEnd({"import", "-window", "root", "-depth", "8", shot_}, scratch_ / "import.log",
               {displayVariable_}) != 0) {
    return std::nullopt;
  }
  return ReadPpm(shot_);
}

std::string WindowViewerPictures::Log() { return FileText(log_); }

void WindowViewerPictures::Keep(const std::string& name) {
  RunToEnd({"convert", shot_, scratch_.ScreenshotPath(name + ".png")}, scratch_ / "convert.log");
}

NoVncPictures::NoVncPictures(std::uint16_t port, const Scratch& scratch)
    : scratch_(scratch), webPort_(FreePort()) {
  websockify_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"websockify", "--web", kPages,
                               "127.0.0.1:" + std::to_string(webPort_),
                               "127.0.0.1:" + std::to_string(port)},
      std::vector<std::string>{}, scratch / "websockify.log");
  bridging_ = webPort_ != 0 && ServerHarness::WaitUntil([&] { return Accepts(webPort_); }, 20000);
}

std::optional<Image> NoVncPictures::Take(const std::string& name) {
  const std::string url = "http://127.0.0.1:" + std::to_string(webPort_) +
                          "/vnc_lite.html?host=127.0.0.1&port=" + std::to_string(webPort_);
  const std::string png = scratch_.ScreenshotPath(name + ".png");
  // As root Chromium runs only without its sandbox; the profile stays in the scratch folder.
  if (RunToEnd({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                "--user-data-dir=" + (scratch_ / "chromium"), "--window-size=400,420",
                "--virtual-time-budget=10000", "--screenshot=" + png, url},
               scratch_ / "chromium.log", {"HOME=" + scratch_.path()}, 60000) != 0) {
    return std::nullopt;
  }
  return Converted(png, scratch_, name);
}

std::string NoVncPictures::Log() {
  return FileText(scratch_ / "websockify.log") + FileText(scratch_ / "chromium.log");
}

namespace {
constexpr ViewerFormat kFullColour = {"32 bpp", 32, 24, 255, 255, 255, 0, 8, 16};
}  // namespace

LibvncclientPictures::LibvncclientPictures(std::uint16_t port) : viewer_(port, kFullColour) {}

std::optional<Image> LibvncclientPictures::Take(const std::string&) {
  if (!viewer_.connected() || !viewer_.WaitForUpdate()) return std::nullopt;
  Image image{viewer_.width(), viewer_.height(), {}};
  // Red in the lowest byte of each little-endian pixel, then green and blue.
  const std::vector<std::uint8_t>& frame = viewer_.frame();
  for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
    image.rgb.insert(image.rgb.end(), &frame[i], &frame[i + 3]);
  }
  return image;
}

}  // namespace lanternix::testing
