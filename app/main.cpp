// Entry point: the command line, then the program (Shell::WinMain) on the host's screen,
// store and desktop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/configuration.h"
#include "app/image_resources.h"
#include "app/settings_report.h"
#include "app/settings_template.h"
#include "app/shell.h"
#include "app/stored_settings.h"
#include "platform/host/console_message_box.h"
#include "platform/host/descriptor_limit.h"
#include "platform/host/file_registry.h"
#include "platform/host/headless_shell_ui.h"
#include "platform/host/host_device.h"
#include "platform/host/host_folders.h"
#include "platform/host/os_random.h"
#include "platform/host/posix_network.h"
#include "platform/host/rooted_file_system.h"
#include "platform/host/stop_signals.h"
#include "platform/host/unix_single_instance.h"
#include "platform/trace_log.h"
#ifdef LANTERNIX_GTK
#include "platform/host/gtk/gtk_shell_ui.h"
#endif

using namespace lanternix;

namespace {

// What the server is built over, chosen when the shell starts it.
struct HostServer {
  // Filled in by the server factory once the host settings are read; the server's platform keeps
  // references to these members.
  platform::HostDevice device;
  platform::PosixNetwork network;
  platform::OsRandom random;
  // A pointer because its root folder is only known inside the factory, from the settings or the
  // default folder.
  std::unique_ptr<platform::RootedFileSystem> files;
};

// --settings: what is stored; 1 when the store could not be read whole.
int ShowSettings(platform::Registry& registry) {
  // LoadSettings gives the device settings, the host settings and a damage text that stays empty
  // when everything was read.
  const app::StoredSettings stored = app::LoadSettings(registry);
  std::fputs(
      app::DescribeSettings(stored.config, stored.host, registry, platform::DeviceFilesFolder())
          .c_str(),
      stdout);
  // The settings are printed even when damaged; only the exit status and the message on standard
  // error tell the two apart.
  if (stored.damage.empty()) return 0;
  std::fprintf(stderr, "Lanternix: %s; nothing is served with these settings until it is mended.\n",
               stored.damage.c_str());
  return 1;
}

int Run(platform::FileRegistry& registry) {
  platform::RaiseDescriptorLimit();
  // Null until the Shell below exists; the UI callbacks capture it by reference and so reach the
  // program only when they fire after that.
  app::Shell* shell = nullptr;
  std::unique_ptr<platform::ShellUi> ui;
#ifdef LANTERNIX_GTK
  // Open yields nothing when GTK cannot start, and the headless UI below takes over.
  if (auto gtk = platform::GtkShellUi::Open(app::FindImage)) {
    gtk->SetProgramIcon(app::kIconProgram);
    gtk->SetIconActivatedHandler(
        [&shell] { shell->MainWndProc(app::Shell::WindowMessage::kShowSettings); });
    ui = std::move(gtk);
  }
#endif
  if (!ui) {
    // With no desktop, the headless UI's handler prints the current settings on standard error.
    ui = std::make_unique<platform::HeadlessShellUi>([&shell, &registry] {
      std::fputs(app::DescribeSettings(shell->config(), shell->host(), registry,
                                       platform::DeviceFilesFolder())
                     .c_str(),
                 stderr);
    });
  }
  platform::TraceLog trace("lanternix2.txt");
  auto instance = std::make_unique<platform::UnixSingleInstance>(registry.folder());
  // Declared before the Shell so that it is destroyed after it, while the server may still use its
  // device, network and files.
  HostServer host;
  app::Shell program(
      app::ShellPlatform{*ui, registry, *instance, trace}, [&](const app::HostSettings& settings) {
        // "auto" is passed on as an empty name.
        host.device = platform::ChooseHostDevice(settings.device == "auto" ? "" : settings.device);
        // A non-empty inputProblem leaves the screen served but not controllable, which is said on
        // standard error and in the trace.
        if (!host.device.inputProblem.empty()) {
          std::fprintf(stderr, "Lanternix: viewers can watch but not control the screen: %s.\n",
                       host.device.inputProblem.c_str());
          trace.Writef(L"# No input: %s\n", host.device.inputProblem.c_str());
        }
        // The same default folder that --settings names when "files" is empty.
        const std::string files =
            settings.files.empty() ? platform::DeviceFilesFolder() : settings.files;
        host.files = std::make_unique<platform::RootedFileSystem>(files);
        const platform::HostDevice& device = host.device;
        return app::ServedScreen{
            std::make_unique<server::RfbServer>(server::ServerPlatform{
                host.network, host.random, *ui, trace, *device.rawFrameBuffer, *device.input,
                *device.directDraw, *device.gdi, *host.files, device.changes.get()}),
            device.description, files};
      });
  // Set before WinMain, which runs the message loop that delivers the icon and settings callbacks.
  shell = &program;
  // The stop signal's handler only posts Shutdown, so it runs on the UI thread like every other
  // shell call.
  platform::StopSignals signals([&ui, &program] { ui->Post([&program] { program.Shutdown(); }); });
  const int exitCode = program.WinMain();
  // Later starts stop reaching this instance before the program they would ask goes.
  instance.reset();
  return exitCode;
}

}  // namespace

// Exit statuses: 0 on success, 1 when settings are damaged or not saved, 2 for usage errors or a
// refused --set.
int main(int argc, char** argv) {
  // Before any thread starts, so that Ctrl-C reaches only the thread that waits for it.
  platform::BlockStopSignals();
  // argv[0], the program's own name, is left out.
  const app::CommandLine line = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  using Action = app::CommandLine::Action;
  switch (line.action) {
    case Action::kHelp:
      std::fputs(app::UsageText().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::fputs(app::VersionText().c_str(), stdout);
      return 0;
    case Action::kUsageError:
      std::fprintf(stderr, "lanternix: %s\n%s(lanternix --help lists the fields)\n", line.error.c_str(),
                   app::UsageLine().c_str());
      return 2;
    default:
      break;
  }
  // Opened only after help, version and usage errors are answered, since those need no store.
  platform::FileRegistry registry(platform::SettingsFolder());
  if (line.action == Action::kSettings) return ShowSettings(registry);
  if (line.action == Action::kSet) {
    platform::ConsoleMessageBox messageBox;
    // Each SetSettings result maps to its own exit status.
    switch (app::SetSettings(line.assignments, registry, messageBox)) {
      case app::SetResult::kSaved:
        return 0;
      case app::SetResult::kNotSaved:
        return 1;
      case app::SetResult::kRefused:
        return 2;
    }
  }
  // Any other action starts the program itself.
  return Run(registry);
}
