#pragma once
// The program around the server: the start (settings, the one-instance rule, the trace), the
// owner of the server's lifetime, the status icon and the settings form with its buttons.
// Everything here runs on the GUI thread unless it says otherwise.
#include <functional>
#include <memory>
#include <string>

#include "app/host_settings.h"
#include "app/notify_icon_sink.h"
#include "platform/registry.h"
#include "platform/second_port.h"
#include "platform/report.h"
#include "platform/shell_ui.h"
#include "platform/single_instance.h"
#include "platform/trace_log.h"
#include "server/rfb_server.h"

namespace lanternix::app {

struct ShellPlatform {
  platform::ShellUi& ui;
  platform::Registry& registry;
  platform::SingleInstance& instance;
  platform::TraceLog& trace;
  platform::Report& report;  // notes for whoever runs the program
};

// The server the shell starts, over the screen the host settings choose, words for what it
// serves ("virtual device (240x320)"), the folder viewers reach as the device's files, and
// the second port that brings browsers to that server (null when browsers are not served).
struct ServedScreen {
  std::unique_ptr<server::RfbServer> server;
  std::string description;
  std::string files;
  std::unique_ptr<platform::SecondPort> web;
};
using ServerFactory = std::function<ServedScreen(const HostSettings&)>;

class Shell {
 public:
  Shell(const ShellPlatform& platform, ServerFactory makeServer);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The program: asks a running instance to show its settings and returns 0, or loads the
  // settings, starts the server, shows the form and the icon and runs the message loop until
  // Shutdown; returns the exit code. A store that cannot be read whole serves nothing: with
  // nobody to see the form that says so, it returns 1 at once, as it does when the server
  // cannot listen.
  int WinMain();

  enum class WindowMessage {
    kCreate,        // start the server; -1 when it does not listen
    kShowSettings,  // a later start asks for the settings form
  };
  int MainWndProc(WindowMessage message);
  // Creates, fills and shows the settings form unless it is already shown.
  void ShowSettingsDialog();
  // A click on the form's button or check box with that id.
  void SettingsDlgProc(int commandId);
  // One change of the status icon; false (and a message when the picture cannot be had)
  // when it cannot be made.
  bool SetNotifyIcon(int imageId, platform::IconOperation operation);
  // Closes the trace, removes the icon, stops the server and ends the message loop; once.
  void Shutdown();

  // Any thread: a later start's request, answered once the GUI thread has handled it.
  void HandleShowRequest();

  const server::ServerConfig& config() const { return config_; }
  const HostSettings& host() const { return host_; }

 private:
  // Starts the web port once the server listens; its port, or 0 (said on standard error).
  std::uint16_t StartWeb();
  void Announce(std::uint16_t port, std::uint16_t webPort, const ServedScreen& served);
  // GUI thread: the box that says the trace file cannot be made.
  void ReportTraceFailure();

  const ShellPlatform platform_;
  ServerFactory makeServer_;
  server::ServerConfig config_;
  HostSettings host_;
  // What the form says below its buttons: why nothing is served, or who can get in.
  std::string notice_;
  bool settingsDialogShown_ = false;
  bool shutDown_ = false;
  std::unique_ptr<platform::Dialog> dialog_;
  NotifyIconSink sink_;
  std::unique_ptr<server::RfbServer> server_;
  // Stopped before the server it brings browsers to.
  std::unique_ptr<platform::SecondPort> web_;
};

}  // namespace lanternix::app
