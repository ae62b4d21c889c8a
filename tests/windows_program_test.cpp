// The Windows program, cross-built, run under Wine as a person would run it there: settings
// saved with --set, then a viewer that logs in, sees a frame and moves files; its desktop and
// settings form as a person sees and clicks them. Skipped where no lanternix.exe was built
// (LANTERNIX_WINDOWS_EXE) or Wine is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/settings_template.h"
#include "support/child_process.h"
#include "support/file_transfer_client.h"
#include "support/free_display.h"
#include "support/image.h"
#include "support/rfb_client.h"
#include "support/scratch.h"
#include "support/trace_file.h"
#include "support/viewer_pictures.h"
#include "support/wine.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileTransferMessage;
using testing::OnDriveZ;
using testing::Packet;
using testing::Text;
using testing::WindowsProgram;
using testing::Wine;
using testing::WineProgram;

class WindowsProgramTest : public ::testing::Test {
 protected:
  // The Wine desktop's colour depth: 24 bits, or 16 for the RGB565 screen DirectDraw serves.
  explicit WindowsProgramTest(int depth = 24) : depth_(depth) {}

  void SetUp() override {
    if (WindowsProgram().empty() || !fs::exists(WindowsProgram())) {
      GTEST_SKIP() << "no lanternix.exe: build one with scripts/build-windows and name it in "
                      "LANTERNIX_WINDOWS_EXE";
    }
    if (Wine().empty()) GTEST_SKIP() << "Wine (wine64) is not installed";
    if (!testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_ = std::make_unique<testing::XvfbServer>(640, 480, depth_);
    ASSERT_TRUE(xvfb_->Running()) << xvfb_->Problem();
    environment_ = {"WINEPREFIX=" + scratch_ / "prefix", "WINEDEBUG=-all",
                    "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=" + xvfb_->Display()};
    const auto made = testing::RunToEnd({Wine(), "wineboot", "-i"}, scratch_ / "wineboot.log",
                                        environment_, 90000);
    ASSERT_EQ(made, 0) << testing::FileText(scratch_ / "wineboot.log");
  }
  void TearDown() override {
    server_.reset();
    if (!environment_.empty()) {
      // Every process of the prefix ends with its server, the program's helpers included.
      testing::RunToEnd({WineProgram("wineserver"), "-k"}, scratch_ / "wineserver.log",
                        environment_, 20000);
    }
  }

  // The program run to its end with these arguments: its status and output.
  std::pair<std::optional<int>, std::string> Run(std::vector<std::string> args) {
    args.insert(args.begin(), {Wine(), WindowsProgram()});
    const std::string log = scratch_ / ("run" + std::to_string(++runs_) + ".log");
    const auto status = testing::RunToEnd(args, log, environment_, 60000);
    return {status, testing::FileText(log)};
  }

  // The program serving in the background, once it says so.
  void StartServer() {
    server_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{Wine(), WindowsProgram()}, environment_, scratch_ / "server.log");
    ASSERT_TRUE(WaitForServing()) << testing::FileText(scratch_ / "server.log");
  }

  // The names a listing of the folder gives, read up to its end (the Java dialect's).
  static std::set<std::string> ListNames(testing::FileTransferClient& files,
                                         const std::string& folder) {
    files.Send(FileTransferMessage(1, 1, 0, Text(folder)));
    std::set<std::string> names;
    std::optional<Packet> packet = files.ReadPacket(20000);
    if (!packet) return {"<no listing>"};
    for (packet = files.ReadPacket(); packet && packet->parameter == 1; packet = files.ReadPacket()) {
      names.insert(reinterpret_cast<const char*>(packet->payload.data() + 44));
    }
    if (!packet) names.insert("<no end>");
    return names;
  }

  bool WaitForServing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (testing::FileText(scratch_ / "server.log").find("serving") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  const int depth_;
  testing::Scratch scratch_;
  std::unique_ptr<testing::XvfbServer> xvfb_;
  std::vector<std::string> environment_;
  std::unique_ptr<testing::ChildProcess> server_;
  int runs_ = 0;
};

TEST_F(WindowsProgramTest, ServesAViewerWithAPasswordAndItsFilesInsideTheRootOnly) {
  const std::string device = scratch_ / "device";
  fs::create_directories(device + "/docs");
  std::ofstream(device + "/docs/a.txt") << "hello from the device";
  const int display = testing::FreeDisplay();
  const auto port = static_cast<std::uint16_t>(5900 + display);
  const auto [setStatus, setOutput] =
      Run({"--set", "display=" + std::to_string(display), "security=pwd", "pwd=secret12",
           "files=" + OnDriveZ(device), "ftdialect=Java", "log=on"});
  ASSERT_EQ(setStatus, 0) << setOutput;
  const auto [shownStatus, shown] = Run({"--settings"});
  EXPECT_EQ(shownStatus, 0);
  EXPECT_NE(shown.find("HKEY_LOCAL_MACHINE\\Software\\Lanternix"), std::string::npos) << shown;
  EXPECT_NE(shown.find("pwd       (set)"), std::string::npos) << shown;

  StartServer();
  if (HasFatalFailure()) return;

  for (const char* version : {"RFB 003.003\n", "RFB 003.008\n"}) {
    SCOPED_TRACE(version);
    testing::RfbClient viewer;
    ASSERT_TRUE(viewer.Connect(port));
    const auto init = viewer.HandshakePassword("secret12", version);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->name, "RUv5000");
    ASSERT_TRUE(viewer.SetPixelFormat(testing::kRgb565));
    const auto update = viewer.ReadUpdate(2, 20000);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->width, init->width);
    EXPECT_EQ(update->height, init->height);
  }
  testing::RfbClient wrong;
  ASSERT_TRUE(wrong.Connect(port));
  EXPECT_FALSE(wrong.HandshakePassword("guessing"));

  testing::FileTransferClient files;
  ASSERT_TRUE(files.Open(port, "secret12"));
  EXPECT_EQ(ListNames(files, "C:\\docs\\"), (std::set<std::string>{"a.txt"}));
  std::optional<Packet> packet;

  // A fetch: the header with the size, the high size bytes, the blocks, the end of the file.
  files.Send(FileTransferMessage(3, 0, 0, Text(std::string("C:\\docs\\a.txt") + std::string(1, '\0'))));
  packet = files.ReadPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->size, 21u);
  ASSERT_TRUE(files.ReadRaw(4));
  std::string fetched;
  for (packet = files.ReadPacket(); packet && packet->contentType == 5; packet = files.ReadPacket()) {
    fetched.append(packet->payload.begin(), packet->payload.end());
  }
  EXPECT_EQ(fetched, "hello from the device");

  // An upload inside the root lands there; one that climbs out is refused and makes nothing.
  files.Send(FileTransferMessage(8, 0, 0, Text("C:\\up.txt"), {0, 0, 0, 5}));
  packet = files.ReadPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->contentType, 9);
  EXPECT_EQ(packet->size, 5u);
  files.Send(FileTransferMessage(5, 0, 0, Text("typed")));
  files.Send(FileTransferMessage(6, 0, 0, {}));
  for (const char* refused : {"C:\\..\\escape.txt", "\\docs\\..\\..\\escape.txt"}) {
    SCOPED_TRACE(refused);
    files.Send(FileTransferMessage(8, 0, 0, Text(refused), {0, 0, 0, 5}));
    packet = files.ReadPacket();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->contentType, 9);
    EXPECT_TRUE(packet->payload.empty());
  }
  EXPECT_EQ(testing::FileText(device + "/up.txt"), "typed");
  EXPECT_FALSE(fs::exists(scratch_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(scratch_.path() + "/../escape.txt"));

  // The trace is made in the user's local application data, whatever folder the program ran
  // in. (What it holds is written out when the program stops, which nothing outside can ask
  // of this headless build under Wine yet.)
  bool traced = false;
  for (const auto& user : fs::directory_iterator(scratch_ / "prefix/drive_c/users")) {
    traced = traced || fs::is_regular_file(user.path() / "AppData/Local/Lanternix/lanternix2.txt");
  }
  EXPECT_TRUE(traced);
}

// Wine shows its host's symbolic links to Windows programs as the files and folders they lead
// to: the device folder's links out of it are not there for viewers all the same.
TEST_F(WindowsProgramTest, HostLinksOutOfTheDeviceFolderAreNotThere) {
  const std::string device = scratch_ / "device";
  const std::string outside = scratch_ / "outside";
  fs::create_directories(device);
  fs::create_directories(outside);
  std::ofstream(outside + "/secret.txt") << "secret";
  std::ofstream(device + "/own.txt") << "own";
  fs::create_symlink(outside + "/secret.txt", device + "/abs.txt");
  fs::create_symlink(outside, device + "/outdir");
  const int display = testing::FreeDisplay();
  const auto port = static_cast<std::uint16_t>(5900 + display);
  const auto [setStatus, setOutput] = Run({"--set", "display=" + std::to_string(display),
                                           "files=" + OnDriveZ(device), "ftdialect=Java"});
  ASSERT_EQ(setStatus, 0) << setOutput;
  StartServer();
  if (HasFatalFailure()) return;

  testing::FileTransferClient files;
  ASSERT_TRUE(files.Open(port));
  EXPECT_EQ(ListNames(files, "C:\\"), (std::set<std::string>{"own.txt"}));
  std::optional<Packet> packet;

  for (const char* name : {"C:\\abs.txt", "C:\\outdir\\secret.txt"}) {
    SCOPED_TRACE(name);
    files.Send(FileTransferMessage(3, 0, 0, Text(name + std::string(1, '\0'))));
    packet = files.ReadPacket();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->contentType, 4);
    EXPECT_EQ(packet->size, 0xFFFFFFFFu) << "refused";
    ASSERT_TRUE(files.ReadRaw(4)) << "the Java dialect's bytes after a refusal";
  }
  for (const char* name : {"C:\\abs.txt", "C:\\outdir\\new.txt"}) {
    SCOPED_TRACE(name);
    files.Send(FileTransferMessage(8, 0, 0, Text(name), {0, 0, 0, 5}));
    packet = files.ReadPacket();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->contentType, 9);
    EXPECT_TRUE(packet->payload.empty()) << "refused";
  }
  EXPECT_EQ(testing::FileText(outside + "/secret.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// The trace file is never made through a link: one left in its place (here a host link, which
// Wine follows) leaves what it leads to whole, and the server serves on.
TEST_F(WindowsProgramTest, ALinkInPlaceOfTheTraceFileIsNotFollowed) {
  const std::string target = scratch_ / "precious.txt";
  std::ofstream(target) << "precious";
  const int display = testing::FreeDisplay();
  const auto [setStatus, setOutput] =
      Run({"--set", "display=" + std::to_string(display), "log=on"});
  ASSERT_EQ(setStatus, 0) << setOutput;
  for (const auto& user : fs::directory_iterator(scratch_ / "prefix/drive_c/users")) {
    const fs::path folder = user.path() / "AppData/Local/Lanternix";
    if (!fs::is_directory(user.path() / "AppData/Local")) continue;
    fs::create_directories(folder);
    fs::create_symlink(target, folder / "lanternix2.txt");
  }
  StartServer();
  if (HasFatalFailure()) return;
  testing::RfbClient viewer;
  ASSERT_TRUE(viewer.Connect(static_cast<std::uint16_t>(5900 + display)));
  EXPECT_TRUE(viewer.HandshakeNone());
  EXPECT_EQ(testing::FileText(target), "precious");
}

// The program on a Wine desktop of 16 bits, whose screen DirectDraw serves as RGB565: what a
// viewer sees, its second start and its settings form, driven as a person would with xdotool.
class WindowsProgramTestOnA16BitDesktop : public WindowsProgramTest {
 protected:
  WindowsProgramTestOnA16BitDesktop() : WindowsProgramTest(16) {}

  void SetUp() override {
    for (const char* tool : {"xdotool", "import"}) {
      if (!testing::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    WindowsProgramTest::SetUp();
  }

  std::optional<std::string> X(const std::vector<std::string>& args) {
    return testing::RunProgram(args, environment_, 20000);
  }

  // The settings form's X window: the program's own top-level window (it has no title), the
  // largest when there are several.
  std::optional<std::string> FormWindow() {
    std::istringstream ids(
        X({"xdotool", "search", "--onlyvisible", "--classname", "^lanternix\\.exe$"}).value_or(""));
    std::optional<std::string> form;
    int largest = 0;
    for (std::string id; ids >> id;) {
      const auto [width, height] = Size(id);
      if (width * height > largest) form = id, largest = width * height;
    }
    return form;
  }
  // The form, looked for until it is found or 20 s have passed: a search fails now and then
  // while Wine makes or destroys a window of its own (a later start's, say).
  std::optional<std::string> WaitForForm() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::string> form;
    while (!(form = FormWindow()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return form;
  }
  std::pair<int, int> Size(const std::string& window) {
    const std::string geometry =
        X({"xdotool", "getwindowgeometry", "--shell", window}).value_or("");
    const auto number = [&](const std::string& name) {
      const auto at = geometry.find(name + "=");
      return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    return {number("WIDTH"), number("HEIGHT")};
  }
  // A click in the middle of the control, at its place in the form's dialog units.
  bool Click(const std::string& form, int id) {
    const auto [width, height] = Size(form);
    const platform::DialogTemplate& dialog = app::SettingsDialogTemplate();
    for (const platform::DialogControl& control : dialog.controls) {
      if (control.id != id) continue;
      const int x = (control.x + control.width / 2) * width / dialog.width;
      const int y = (control.y + control.height / 2) * height / dialog.height;
      return X({"xdotool", "mousemove", "--window", form, std::to_string(x), std::to_string(y),
                "click", "1"})
          .has_value();
    }
    return false;
  }

  // The X root window as RGB565 values, whatever way the grab widened each channel to 8 bits
  // (shifted, or scaled to the full range: both keep the channel in the top bits).
  std::optional<std::vector<std::uint16_t>> RootWindow() {
    const std::string path = scratch_ / "root.ppm";
    if (!X({"import", "-window", "root", "-depth", "8", path})) return std::nullopt;
    const auto image = testing::ReadPpm(path);
    if (!image) return std::nullopt;
    std::vector<std::uint16_t> pixels;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        const std::uint8_t* rgb = image->at(x, y);
        pixels.push_back(static_cast<std::uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 |
                                                    rgb[2] >> 3));
      }
    }
    return pixels;
  }

  static std::vector<std::uint16_t> Pixels(const testing::Update& update) {
    std::vector<std::uint16_t> pixels(update.pixels.size() / 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint16_t>(update.pixels[2 * i] | update.pixels[2 * i + 1] << 8);
    }
    return pixels;
  }
  static std::string FirstDifference(const std::vector<std::uint16_t>& frame,
                                     const std::vector<std::uint16_t>& root, int width) {
    if (frame.size() != root.size()) {
      return std::to_string(frame.size()) + " pixels served, " + std::to_string(root.size()) +
             " on the root window";
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
      if (frame[i] == root[i]) continue;
      return "(" + std::to_string(i % width) + "," + std::to_string(i / width) + ") served " +
             std::to_string(frame[i]) + ", on the root window " + std::to_string(root[i]);
    }
    return "none";
  }

  std::string Trace() {
    std::string text;
    for (const auto& user : fs::directory_iterator(scratch_ / "prefix/drive_c/users")) {
      text += testing::FileText(user.path() / "AppData/Local/Lanternix/lanternix2.txt");
    }
    return text;
  }
};

TEST_F(WindowsProgramTestOnA16BitDesktop, ServesTheRootWindowAndEndsFromItsForm) {
  const int display = testing::FreeDisplay();
  const auto port = static_cast<std::uint16_t>(5900 + display);
  const auto [setStatus, setOutput] =
      Run({"--set", "display=" + std::to_string(display), "log=on"});
  ASSERT_EQ(setStatus, 0) << setOutput;
  StartServer();
  if (HasFatalFailure()) return;
  std::optional<std::string> form = WaitForForm();
  ASSERT_TRUE(form) << "the settings form is shown at start";

  // The frame a viewer gets is the root window, pixel for pixel. The form's caret blinks, so
  // a frame is read between two grabs and must equal one of them.
  {
    testing::RfbClient viewer;
    ASSERT_TRUE(viewer.Connect(port));
    const auto init = viewer.HandshakeNone();
    ASSERT_TRUE(init);
    ASSERT_EQ(std::make_pair(init->width, init->height), std::make_pair(640, 480));
    ASSERT_TRUE(viewer.SetPixelFormat(testing::kRgb565));
    std::string difference = "no frame";
    for (int attempt = 0; attempt < 5 && difference != "none"; ++attempt) {
      const auto before = RootWindow();
      ASSERT_TRUE(before);
      const auto update = viewer.ReadUpdate(2, 20000);
      ASSERT_TRUE(update);
      ASSERT_EQ(std::make_pair(update->width, update->height), std::make_pair(640, 480));
      const auto after = RootWindow();
      ASSERT_TRUE(after);
      const std::vector<std::uint16_t> frame = Pixels(*update);
      difference = frame == *after ? "none" : FirstDifference(frame, *before, 640);
    }
    EXPECT_EQ(difference, "none") << "first difference between the frame and the root window";
    if (difference != "none") {
      X({"import", "-window", "root", scratch_.ScreenshotPath("windows-desktop-16.png")});
    }
  }

  // A second start leaves the first one serving and ends with success.
  EXPECT_EQ(Run({}).first, 0);
  {
    testing::RfbClient viewer;
    ASSERT_TRUE(viewer.Connect(port));
    ASSERT_TRUE(viewer.HandshakeNone());
    ASSERT_TRUE(viewer.SetPixelFormat(testing::kRgb565));
    EXPECT_TRUE(viewer.ReadUpdate(2, 20000)) << "the first program still serves";
  }

  // A viewer written by others sees the same desktop: vncsnapshot's picture, a JPEG at full
  // quality in 8 bits a channel, is the root window within JPEG's and the widening's rounding
  // (a wrong or blank frame is far beyond it; the blinking caret is a few pixels).
  if (testing::Installed("vncsnapshot") && testing::Installed("convert")) {
    testing::VncsnapshotPictures snapshot(port, scratch_);
    const std::optional<testing::Image> picture = snapshot.Take("windows-vncsnapshot");
    ASSERT_TRUE(picture) << snapshot.Log();
    ASSERT_TRUE(X({"import", "-window", "root", "-depth", "8", scratch_ / "root.ppm"}));
    const auto root = testing::ReadPpm(scratch_ / "root.ppm");
    ASSERT_TRUE(root);
    ASSERT_EQ(std::make_pair(picture->width, picture->height),
              std::make_pair(root->width, root->height));
    EXPECT_LT(testing::Compare(*picture, 0, 0, *root).meanDifference, 4.0);
  }

  // Shutdown on the form ends the program with success; its trace then says the raw
  // framebuffer was refused and DirectDraw, the next source, was not.
  form = WaitForForm();
  ASSERT_TRUE(form)
      << "the form is still shown; the program's windows, shown or not: "
      << X({"xdotool", "search", "--classname", "^lanternix\\.exe$"}).value_or("none");
  ASSERT_TRUE(Click(*form, app::kIdShutdown));
  EXPECT_EQ(server_->WaitForExit(30000), 0) << testing::FileText(scratch_ / "server.log");
  const std::string trace = Trace();
  EXPECT_NE(trace.find("#FB RawFrameBuffer not supported!\n"), std::string::npos) << trace;
  for (const char* refused : {"#FB DirectDrawFrameBuffer not supported!", "#FB Load ddraw.dll",
                              "#FB DirectDraw", "#FB No framebuffer source"}) {
    EXPECT_EQ(trace.find(refused), std::string::npos) << refused << "\n" << trace;
  }
}

}  // namespace
}  // namespace lanternix
