// Entry point on Windows: the command line, then the program (Shell::WinMain) on the
// registry, Winsock and the device folder.
#include "platform/win32/windows_api.h"
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_actions.h"
#include "app/configuration.h"
#include "app/settings_report.h"
#include "app/shell.h"
#include "platform/desktop/headless/console_message_box.h"
#include "platform/desktop/headless/headless_shell_ui.h"
#include "platform/text.h"
#include "platform/trace_log.h"
#include "platform/win32/console_stop.h"
#include "platform/win32/debugger_report.h"
#include "platform/win32/resource.h"
#include "platform/win32/system_random.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/win32_shell_ui.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/winsock_network.h"

using namespace lanternix;

namespace {

// What the server is built over, chosen when the shell starts it.
struct WindowsServer {
  // The server holds references to these members, so they must outlive it.
  platform::WinsockNetwork network;
  platform::SystemRandom random;
  platform::Win32Screen screen;
  std::unique_ptr<platform::Win32FileSystem> files;
};

std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Starting at 1 leaves out the program's own path, and a null result from CommandLineToArgvW
  // yields no arguments.
  for (int i = 1; words != nullptr && i < count; ++i) {
    arguments.push_back(platform::Utf8FromWide(words[i]));
  }
  ::LocalFree(words);
  return arguments;
}

// Picks the desktop UI or the headless UI, then makes the trace, the one-instance guard and the
// server factory, and runs the shell. The handlers read shell, which stays null until the Shell
// below is built.
int Run(platform::Registry& registry, platform::Report& report) {
  app::Shell* shell = nullptr;
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  std::unique_ptr<platform::ShellUi> ui;
  // When the desktop UI cannot be opened, the headless UI takes its place and prints the settings
  // through the report instead of showing a form.
  if (auto desktop = platform::Win32ShellUi::Open(module, IDD_SETTINGS)) {
    desktop->SetIconActivatedHandler(
        [&shell] { shell->MainWndProc(app::Shell::WindowMessage::kShowSettings); });
    ui = std::move(desktop);
  } else {
    ui = std::make_unique<platform::HeadlessShellUi>([&shell, &registry, &report] {
      // Describes the settings from the shell's loaded config and host values, so this is only
      // valid after WinMain has read the store.
      std::string settings = app::DescribeSettings(shell->config(), shell->host(), registry,
                                                   platform::DeviceFilesFolder());
      settings.pop_back();  // its last line ending: the report ends each note
      report.Say(settings);
    });
  }
  // Makes the program-data folder the trace file goes in, and ignores any failure here.
  std::error_code ignored;
  std::filesystem::create_directories(
      std::filesystem::path(*platform::WideFromUtf8(platform::ProgramDataFolder())), ignored);
  platform::TraceLog trace(platform::TraceFilePath());
  auto instance = std::make_unique<platform::Win32SingleInstance>(module);
  // Declared before program so that it is destroyed after it, because the factory fills these
  // members and the server keeps referring to them.
  WindowsServer host;
  app::Shell program(app::ShellPlatform{*ui, registry, *instance, trace, report},
                     [&](const app::HostSettings& settings) {
                       // An empty files setting falls back to the device files folder, and the
                       // folder chosen is also handed back to the shell.
                       const std::string files = settings.files.empty()
                                                     ? platform::DeviceFilesFolder()
                                                     : settings.files;
                       host.files = std::make_unique<platform::Win32FileSystem>(files);
                       // Each call opens the screen afresh and replaces whatever an earlier call
                       // left in host.
                       host.screen = platform::OpenWin32Screen();
                       auto server = std::make_unique<server::RfbServer>(server::ServerPlatform{
                           host.network, host.random, *ui, trace, *host.screen.rawFrameBuffer,
                           *host.screen.input, *host.screen.directDraw, *host.screen.gdi,
                           *host.files, nullptr});
                       // This build serves no browsers, so the second port is null.
                       return app::ServedScreen{std::move(server), host.screen.description,
                                                files, nullptr};
                     });
  shell = &program;
  // A console stop hands Shutdown to the UI through Post instead of calling it from the thread
  // that saw the stop, because Shutdown belongs to the GUI thread.
  platform::ConsoleStop stop([&ui, &program] { ui->Post([&program] { program.Shutdown(); }); });
  const int exitCode = program.WinMain();
  // Later starts stop reaching this instance before the program they would ask goes.
  instance.reset();
  return exitCode;
}

// Answers that need no store return first, then answers that read the registry; only when neither
// answers does the program run.
int Main() {
  platform::UseParentConsole();
  platform::DebuggerReport report;
  const app::CommandLine line = app::ParseCommandLine(Arguments());
  if (const auto answered = app::AnswerAtOnce(line, report)) return *answered;
  platform::Win32Registry registry;
  platform::ConsoleMessageBox messageBox;
  if (const auto answered =
          app::AnswerFromStore(line, registry, messageBox, report, platform::DeviceFilesFolder())) {
    return *answered;
  }
  return Run(registry, report);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Flushes both streams before returning, so that console output reaches the parent console.
  const int exitCode = Main();
  std::fflush(stdout);
  std::fflush(stderr);
  return exitCode;
}
