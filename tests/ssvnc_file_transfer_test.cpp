// ssvnc's viewer, the file-transfer client Debian ships, against the program itself: started
// with protocol 3.4 it opens its Java file-transfer window from the F8 menu, and that window,
// driven with xdotool on a private Xvfb, lists the device's folders, fetches, sends, creates a
// folder, deletes a file and asks for a file that has gone. Results are judged by the files on
// both sides. Skipped where ssvnc, Java, xdotool or Xvfb is missing, or without root (the
// viewer gets a short local folder through a mount namespace of its own), and in sanitizer
// builds: the Java window takes seconds to start and to run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/free_display.h"
#include "support/java_file_window.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/trace_file.h"
#include "support/x_desktop_driver.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::FileText;
using testing::JavaRow;
using testing::JavaWindow;
using testing::ServerHarness;
using testing::WindowBox;
using testing::XDesktopDriver;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 60000;  // generous: Java on a busy machine
constexpr int kAttempts = 3;    // for input that a window may miss while it is busy
const char* const kJar = "/usr/lib/ssvnc/util/ultraftp.jar";
// Where the viewer's mount namespace shows the test's local folder: the Java window's local
// pane starts at / and has no path entry, so its folder must be one double-click from there.
const char* const kLocalMount = "/mnt";

void WriteFile(const std::string& path, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) ^ (i >> 11));
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Checksum(const std::string& path) {
  const auto sum = testing::RunProgram({"sha256sum", path});
  return sum ? sum->substr(0, 64) : "(" + path + " unreadable)";
}

// A file that has all of its size and the expected bytes.
bool Complete(const std::string& path, const std::string& expected, std::uintmax_t size) {
  std::error_code error;
  return fs::file_size(path, error) == size && !error && Checksum(path) == expected;
}

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// How often text appears in a file.
int Count(const std::string& path, const std::string& text) {
  const std::string all = FileText(path);
  int found = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
    ++found;
  }
  return found;
}

// Ends a viewer started under unshare through the namespace's first process, the viewer
// itself: the kernel then ends every other process there, and unshare reaps the viewer and
// exits, so that nothing is left over. (unshare itself ignores SIGTERM; killing it would leave
// the viewer to be reaped by whoever adopts it.)
class NamespaceEnd {
 public:
  explicit NamespaceEnd(ChildProcess& unshare) : unshare_(unshare) {}
  ~NamespaceEnd() {
    const std::string task = "/proc/" + std::to_string(unshare_.pid()) + "/task/" +
                             std::to_string(unshare_.pid()) + "/children";
    pid_t first = -1;
    std::ifstream(task) >> first;
    if (first > 0) ::kill(first, SIGKILL);
    unshare_.WaitForExit(kWaitMs);
  }
  NamespaceEnd(const NamespaceEnd&) = delete;
  NamespaceEnd& operator=(const NamespaceEnd&) = delete;

 private:
  ChildProcess& unshare_;
};

TEST(SsvncFileTransfer, JavaWindowMovesFilesBothWays) {
#ifdef LANTERNIX_SANITIZED
  GTEST_SKIP() << "the Java window is driven in the normal build only";
#endif
  for (const char* tool : {"Xvfb", "ssvncviewer", "java", "xdotool", "import", "unshare"}) {
    if (!testing::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!fs::exists(kJar)) GTEST_SKIP() << kJar << " is not installed";
  if (::getuid() != 0) GTEST_SKIP() << "a private mount for the viewer needs root";
  if (!fs::is_directory(kLocalMount)) GTEST_SKIP() << kLocalMount << " is not a folder";

  testing::Scratch scratch;
  const std::string device = scratch / "device", sub = device + "/sub", local = scratch / "local";
  for (const std::string& folder : {sub, local, scratch / "home"}) fs::create_directories(folder);
  constexpr std::size_t kBig = 3 << 20, kUp = 300 << 10, kSmall = 100;
  WriteFile(sub + "/big.bin", kBig, 1);
  WriteFile(sub + "/old.txt", kSmall, 2);
  WriteFile(sub + "/gone.txt", kSmall, 3);
  WriteFile(sub + "/note.txt", kSmall, 4);
  WriteFile(device + "/readme.txt", kSmall, 5);
  WriteFile(local + "/up.bin", kUp, 6);
  const std::string bigSum = Checksum(sub + "/big.bin"), upSum = Checksum(local + "/up.bin");
  const std::string noteSum = Checksum(sub + "/note.txt");

  testing::XvfbServer display(1024, 768, 24);
  ASSERT_TRUE(display.Running()) << display.Problem();
  const int number = testing::FreeDisplay();
  const std::vector<std::string> programEnvironment = {
      "XDG_CONFIG_HOME=" + (scratch / "config"), "XDG_DATA_HOME=" + (scratch / "data"),
      "HOME=" + scratch.path(), "DISPLAY="};
  ASSERT_TRUE(testing::RunProgram({LANTERNIX_PROGRAM, "--set", "display=" + std::to_string(number),
                                   "device=virtual", "files=" + device, "ftdialect=java"},
                                  programEnvironment));
  const std::string programLog = scratch / "program.log";
  ChildProcess program({LANTERNIX_PROGRAM}, programEnvironment, programLog, scratch.path());
  ASSERT_TRUE(ServerHarness::WaitUntil(
      [&] { return FileText(programLog).find("serving") != std::string::npos; }, kWaitMs))
      << FileText(programLog);

  // The viewer and the Java window it starts see the local folder at /mnt; every process in
  // the namespace ends with it. DEBUG_HandleFileXfer has the viewer write down each
  // file-transfer message it passes from the server to the window ("HFX HDR: 7 type param"),
  // which tells when a reply has come. Java keeps no performance file in /tmp, which a killed
  // JVM would leave behind. The viewer hands the window its connection on port 7200 of
  // localhost, so two of these tests at the same moment would meet there; CTest runs it once.
  const std::vector<std::string> privateMount = {
      "unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c",
      "mount --bind \"$0\" \"$1\" && exec \"$2\" \"$3\" \"$4\" \"$5\"", local, kLocalMount};
  if (!testing::RunProgram(Joined(privateMount, {"true", "", "", ""}))) {
    GTEST_SKIP() << "this machine gives no mount and PID namespaces";
  }
  const std::string viewerLog = scratch / "viewer.log";
  ChildProcess viewer(Joined(privateMount, {"ssvncviewer", "-rfbversion", "3.4",
                                            "127.0.0.1::" + std::to_string(5900 + number)}),
                      {"DISPLAY=" + display.Display(), "HOME=" + (scratch / "home"),
                       "DEBUG_HandleFileXfer=1", "JAVA_TOOL_OPTIONS=-XX:-UsePerfData"},
                      viewerLog);
  const NamespaceEnd viewerEnd(viewer);
  XDesktopDriver desktop(display.Display(), scratch / "xdotool.log");
  const auto shot = [&](const std::string& name) {
    testing::RunProgram({"import", "-window", "root", scratch.ScreenshotPath(name)},
                        {"DISPLAY=" + display.Display()}, 20000);
  };
  const auto trouble = [&] {
    shot("ssvnc-trouble.png");
    return "viewer:\n" + FileText(viewerLog) + "\nprogram:\n" + FileText(programLog);
  };
  const auto click = [&](std::pair<int, int> at, int count = 1) {
    return desktop.Click(at.first, at.second, count);
  };
  const auto replies = [&](const std::string& typeAndParam) {
    return Count(viewerLog, "HFX HDR: 7 " + typeAndParam + " ");
  };
  // Waits end early once the window has gone: the viewer then says "filexfer gone".
  const auto waitFor = [&](auto condition) {
    ServerHarness::WaitUntil([&] { return condition() || Count(viewerLog, "filexfer gone") > 0; },
                             kWaitMs);
    return condition();
  };
  // A double-click that a busy machine delivers as two clicks is tried again, only once the
  // first has had ample time to show its effect.
  const auto retried = [&](auto action, auto effect) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (!action()) return false;
      if (ServerHarness::WaitUntil(effect, kWaitMs / kAttempts)) return true;
    }
    return false;
  };
  // A folder's listing ends with a reply of type 2, parameter 0.
  const auto listed = [&](int before) { return waitFor([&] { return replies("2 0") > before; }); };

  // F8 over the viewer's screen opens its menu (a key it may miss while it starts);
  // "File Transfer" is the menu's 39th entry, down the first column and on down the second.
  const auto screen = desktop.WaitForWindow("Press F8 for Menu", kWaitMs);
  ASSERT_TRUE(screen) << trouble();
  ASSERT_TRUE(desktop.MovePointer(screen->x + 10, screen->y + 10));
  std::optional<WindowBox> menu;
  for (int attempt = 0; attempt < kAttempts && !menu; ++attempt) {
    ASSERT_TRUE(desktop.Key({"F8"}));
    menu = desktop.WaitForWindow("^SSVNC popup$", kWaitMs / kAttempts);
  }
  ASSERT_TRUE(menu) << trouble();
  const auto entries = desktop.Leaves(menu->id);
  ASSERT_GE(entries.size(), 39u) << trouble();
  ASSERT_TRUE(click({entries[38].x + entries[38].width / 2, entries[38].y + entries[38].height / 2}));
  const auto frame = desktop.WaitForWindow("^Ultr@VNC File Transfer$", kWaitMs);
  ASSERT_TRUE(frame) << trouble();
  const JavaWindow window{*frame};
  ASSERT_TRUE(listed(0)) << "the device's root was never listed\n" << trouble();

  // Into /mnt on the left (the root's listing is the test's own) and sub on the right.
  const int mount = JavaRow("/", fs::path(kLocalMount).filename(), true);
  ASSERT_TRUE(mount > 0 && mount < JavaWindow::kVisibleRows) << mount;
  const std::string localListing = std::string("changeLocalDirectory: ") + kLocalMount;
  ASSERT_TRUE(retried([&] { return click(window.LocalRow(mount), 2); },
                      [&] { return Count(viewerLog, localListing) > 0; }))
      << "the local pane never showed " << kLocalMount << "\n" << trouble();
  ASSERT_TRUE(retried([&] { return click(window.RemoteRow(JavaRow(device, "sub", false)), 2); },
                      [&] { return replies("2 0") > 1; }))
      << "sub was never listed\n" << trouble();
  shot("ssvnc-listing.png");

  // The 3 MiB fetch, timed from the click on Receive to the whole file in the local folder.
  ASSERT_TRUE(click(window.RemoteRow(JavaRow(sub, "big.bin", false))));
  const auto fetchStart = Clock::now();
  ASSERT_TRUE(click(window.Receive()));
  ASSERT_TRUE(waitFor([&] { return Complete(local + "/big.bin", bigSum, kBig); })) << trouble();
  const double fetchMs =
      std::chrono::duration<double, std::milli>(Clock::now() - fetchStart).count();
  std::printf("ssvnc's Java window fetched 3 MiB in %.0f ms\n", fetchMs);
  // The window lists its local folder again once the fetch has ended.
  ASSERT_TRUE(waitFor([&] { return Count(viewerLog, localListing) > 1; })) << trouble();
  shot("ssvnc-download.png");

  // Send: into the remote folder shown, which the window lists again afterwards.
  int listings = replies("2 0");
  ASSERT_TRUE(click(window.LocalRow(JavaRow(local, "up.bin", true))));
  ASSERT_TRUE(click(window.Send()));
  ASSERT_TRUE(waitFor([&] { return Complete(sub + "/up.bin", upSum, kUp); })) << trouble();
  ASSERT_TRUE(listed(listings)) << trouble();

  // A new folder: its name goes into the window's own dialog. The remote pane is the one
  // last clicked.
  listings = replies("2 0");
  ASSERT_TRUE(click(window.RemoteRow(0)));
  ASSERT_TRUE(click(window.NewFolder()));
  ASSERT_TRUE(desktop.WaitForWindow("^Create New Directory$", kWaitMs)) << trouble();
  ASSERT_TRUE(desktop.Type("made"));
  ASSERT_TRUE(desktop.Key({"Return"}));
  ASSERT_TRUE(waitFor([&] { return fs::is_directory(sub + "/made"); })) << trouble();
  ASSERT_TRUE(listed(listings)) << trouble();

  // A deletion, confirmed in the window's warning.
  listings = replies("2 0");
  ASSERT_TRUE(click(window.RemoteRow(JavaRow(sub, "old.txt", false))));
  ASSERT_TRUE(click(window.Delete()));
  ASSERT_TRUE(desktop.WaitForWindow("^File Transfer Warning$", kWaitMs)) << trouble();
  ASSERT_TRUE(desktop.Key({"Return"}));
  ASSERT_TRUE(waitFor([&] { return !fs::exists(sub + "/old.txt"); })) << trouble();
  ASSERT_TRUE(listed(listings)) << trouble();

  // A name that has gone since the listing, which the window still shows: the server answers
  // the fetch (a file header, type 4) without a file, and the window goes on to fetch another.
  const int goneRow = JavaRow(sub, "gone.txt", false), noteRow = JavaRow(sub, "note.txt", false);
  fs::remove(sub + "/gone.txt");
  // A fetch asks for nothing while the window is still filling its list after the deletion
  // (the click on a row is lost with the old list): fetches are asked again, as they can be.
  const auto fetched = [&](int row, auto effect) {
    return retried([&] { return click(window.RemoteRow(row)) && click(window.Receive()); }, effect);
  };
  const int headers = replies("4");
  ASSERT_TRUE(fetched(goneRow, [&] { return replies("4") > headers; })) << trouble();
  ASSERT_TRUE(fetched(noteRow, [&] { return Complete(local + "/note.txt", noteSum, kSmall); }))
      << trouble();

  EXPECT_FALSE(fs::exists(local + "/gone.txt"));
  EXPECT_EQ(Checksum(local + "/big.bin"), bigSum);
  EXPECT_EQ(Checksum(sub + "/big.bin"), bigSum);
  EXPECT_EQ(Checksum(sub + "/up.bin"), upSum);
  EXPECT_EQ(Checksum(local + "/up.bin"), upSum);
  EXPECT_TRUE(viewer.Running()) << trouble();
  EXPECT_TRUE(desktop.Shown("Press F8 for Menu")) << trouble();
  EXPECT_TRUE(desktop.Shown("^Ultr@VNC File Transfer$")) << trouble();
  EXPECT_TRUE(program.Running()) << trouble();
}

}  // namespace
}  // namespace lanternix
