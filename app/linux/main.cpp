// Entry point: the command line, then the program (Shell::WinMain) on the host's screen,
// store and desktop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_actions.h"
#include "app/configuration.h"
#include "app/image_resources.h"
#include "app/linux/host_device.h"
#include "app/settings_report.h"
#include "app/settings_template.h"
#include "app/shell.h"
#include "app/stored_settings.h"
#include "platform/desktop/headless/headless_shell_ui.h"
#include "platform/desktop/headless/console_message_box.h"
#include "platform/linux/console_report.h"
#include "platform/linux/descriptor_limit.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/host_folders.h"
#include "platform/linux/os_random.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/linux/stop_signals.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/trace_log.h"
#include "web/web_front.h"
#ifdef LANTERNIX_GTK
#include "platform/desktop/gtk/gtk_shell_ui.h"
#endif

using namespace lanternix;

namespace {

// What the server is built over, chosen when the shell starts it.
struct HostServer {
  // Declared in Run before the Shell, so the device, network, random source and files outlive the
  // server built over them.
  platform::HostDevice device;
  platform::PosixNetwork network;
  platform::OsRandom random;
  std::unique_ptr<platform::RootedFileSystem> files;
};

int Run(platform::FileRegistry& registry, platform::Report& report) {
  platform::RaiseDescriptorLimit();
  // Null until the Shell below is built; the UI callbacks capture it by reference and dereference
  // it when called.
  app::Shell* shell = nullptr;
  std::unique_ptr<platform::ShellUi> ui;
#ifdef LANTERNIX_GTK
  // The GTK UI is tried first when it is built in; if it is missing or does not open, a headless
  // UI prints the settings through report.
  if (auto gtk = platform::GtkShellUi::Open(app::FindImage)) {
    gtk->SetProgramIcon(app::kIconProgram);
    gtk->SetIconActivatedHandler(
        [&shell] { shell->MainWndProc(app::Shell::WindowMessage::kShowSettings); });
    ui = std::move(gtk);
  }
#endif
  if (!ui) {
    ui = std::make_unique<platform::HeadlessShellUi>([&shell, &registry, &report] {
      std::string settings = app::DescribeSettings(shell->config(), shell->host(), registry,
                                                   platform::DeviceFilesFolder());
      settings.pop_back();  // its last line ending: the report ends each note
      report.Say(settings);
    });
  }
  platform::TraceLog trace;
  auto instance = std::make_unique<platform::UnixSingleInstance>(registry.folder(), report);
  HostServer host;
  app::Shell program(
      app::ShellPlatform{*ui, registry, *instance, trace, report}, [&](const app::HostSettings& settings) {
        // "auto" becomes the empty choice, which probes the framebuffer, then X, then the virtual
        // device.
        host.device = platform::ChooseHostDevice(settings.device == "auto" ? "" : settings.device);
        // Missing input does not stop the server, which runs over NoInput; the reason is both
        // reported and traced.
        if (!host.device.inputProblem.empty()) {
          report.Say("Lanternix: viewers can watch but not control the screen: " +
                     host.device.inputProblem + ".");
          trace.Writef("# No input: %s\n", host.device.inputProblem.c_str());
        }
        const std::string files =
            settings.files.empty() ? platform::DeviceFilesFolder() : settings.files;
        // An empty files setting serves the device files folder, the same default that --settings
        // describes.
        host.files = std::make_unique<platform::RootedFileSystem>(files);
        const platform::HostDevice& device = host.device;
        auto server = std::make_unique<server::RfbServer>(server::ServerPlatform{
            host.network, host.random, *ui, trace, *device.rawFrameBuffer, *device.input,
            *device.directDraw, *device.gdi, *host.files, device.changes.get()});
        std::unique_ptr<web::WebFront> browsers;
        // The display comes from the shell's config, so browsers get 5800 plus the display unless
        // httpPort says otherwise; port 0 leaves browsers null.
        if (const int webPort = app::WebPort(settings, shell->config().display); webPort != 0) {
          browsers = std::make_unique<web::WebFront>(
              web::WebSettings{static_cast<std::uint16_t>(webPort), web::NoVncFolder::kDebianFolder,
                               settings.tlsCert, settings.tlsKey},
              [served = server.get()](platform::SocketHandle socket, const std::string& peer) {
                served->AdmitViewer(socket, peer);
              });
        }
        return app::ServedScreen{std::move(server), device.description, files, std::move(browsers)};
      });
  shell = &program;
  // Shutdown is posted through the UI rather than called from the signal watcher's callback.
  platform::StopSignals signals([&ui, &program] { ui->Post([&program] { program.Shutdown(); }); });
  const int exitCode = program.WinMain();
  // Later starts stop reaching this instance before the program they would ask goes.
  instance.reset();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that Ctrl-C reaches only the thread that waits for it.
  platform::BlockStopSignals();
  platform::ConsoleReport report;
  // argv[0], the program's name, is dropped as ParseCommandLine expects.
  const app::CommandLine line = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Help, version and usage errors are answered before the settings folder is opened.
  if (const auto answered = app::AnswerAtOnce(line, report)) return *answered;
  platform::FileRegistry registry(platform::SettingsFolder(), report);
  platform::ConsoleMessageBox messageBox;
  // --settings and --set end here; only a line that runs the program reaches Run.
  if (const auto answered =
          app::AnswerFromStore(line, registry, messageBox, report, platform::DeviceFilesFolder())) {
    return *answered;
  }
  return Run(registry, report);
}
