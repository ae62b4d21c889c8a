#include "app/shell.h"

#include <cctype>
#include <chrono>
#include <future>

#include "app/configuration.h"
#include "app/settings_template.h"
#include "app/stored_settings.h"
#include "platform/text.h"
#include "server/file_transfer_dialect.h"

namespace lanternix::app {

namespace {

using platform::IconOperation;

constexpr wchar_t kCaption[] = L"Lanternix";
// How long the server may take to listen before the program says it does.
constexpr auto kListenWait = std::chrono::seconds(10);
// How long a later start's request waits for the GUI thread.
constexpr auto kRequestWait = std::chrono::seconds(10);

// Text from the store and the file system is UTF-8 where it is valid, else 8-bit.
std::wstring WideFromText(const std::string& text) {
  return platform::WideFromUtf8(text).value_or(platform::WidenLatin1(text));
}

const wchar_t* IconTip(int imageId) {
  return imageId == kIconConnected ? L"Lanternix: a viewer is connected"
                                   : L"Lanternix: no viewer is connected";
}

}  // namespace

Shell::Shell(const ShellPlatform& platform, ServerFactory makeServer)
    : platform_(platform),
      makeServer_(std::move(makeServer)),
      sink_([this](int imageId) {
        platform_.ui.Post([this, imageId] { SetNotifyIcon(imageId, IconOperation::kModify); });
      }) {}

Shell::~Shell() {
  if (web_) web_->Stop();
  if (server_) server_->Stop();
}

int Shell::WinMain() {
  switch (platform_.instance.Claim()) {
    case platform::InstanceClaim::kAskedRunning:
      platform_.report.Say("Lanternix is already running: it was asked to show its settings.");
      return 0;
    case platform::InstanceClaim::kNoAnswer:
      platform_.ui.Show(L"Lanternix is already running but does not answer", kCaption);
      return 1;
    case platform::InstanceClaim::kUnavailable:
      platform_.report.Say("Lanternix: the settings folder cannot hold the one-instance claim: a "
                           "second start will not find this one.");
      break;
    case platform::InstanceClaim::kFirst:
      break;
  }
  StoredSettings stored = LoadSettings(platform_.registry);
  config_ = stored.config;
  host_ = stored.host;
  if (!stored.damage.empty()) {
    // What could not be read may be what keeps strangers out: nothing is served with less.
    if (!platform_.ui.Attended()) {
      platform_.report.Say("Lanternix: " + stored.damage +
                           ".\nLanternix: not serving with less protection than the settings "
                           "may ask for: mend the file, or remove it to start from the built-in "
                           "settings.");
      return 1;
    }
    notice_ = "Nothing is served: " + stored.damage +
              ". Mend or remove that file, then start "
              "Lanternix again.";
  }
  platform_.trace.SetSwitch(config_.log);
  const bool traceOpened = platform_.trace.Open();
  if (stored.damage.empty() && MainWndProc(WindowMessage::kCreate) != 0) {
    const std::string unheard = "nothing listens on TCP port " +
                                std::to_string(server::PortOfDisplay(config_.display));
    // A service manager sees the failure; the reason was said when the server gave up.
    if (!platform_.ui.Attended()) {
      platform_.report.Say("Lanternix: not serving: " + unheard + ".");
      return 1;
    }
    // The server's own word came before the message loop, so only to standard error.
    notice_ = "Nothing is served: " + unheard + " (is another server using it?).";
  }
  platform_.instance.Listen([this] { HandleShowRequest(); });
  ShowSettingsDialog();
  SetNotifyIcon(kIconIdle, IconOperation::kAdd);
  // Told from the message loop, with the server already serving: a box waits for its reader.
  if (!traceOpened) platform_.ui.Post([this] { ReportTraceFailure(); });
  return platform_.ui.RunMessageLoop();
}

int Shell::MainWndProc(WindowMessage message) {
  switch (message) {
    case WindowMessage::kCreate: {
      ServedScreen served = makeServer_(host_);
      server_ = std::move(served.server);
      web_ = std::move(served.web);
      server_->SetEventSink(&sink_);
      if (const std::int32_t most = ParseDecimal(platform::WidenLatin1(host_.maxViewers)); most > 0) {
        server_->SetMaxViewers(static_cast<std::size_t>(most));
      }
      // A stored name that is no dialect (the store was edited by hand) keeps the device's.
      if (const server::FileTransferDialect* dialect =
              server::FindFileTransferDialect(host_.ftDialect)) {
        server_->SetFileTransferDialect(*dialect);
      }
      if (!server_->Start(config_, nullptr)) return -1;
      const std::uint16_t port = server_->WaitUntilListening(kListenWait);
      if (port == 0) return -1;
      Announce(port, StartWeb(), served);
      return 0;
    }
    case WindowMessage::kShowSettings:
      ShowSettingsDialog();
      return 1;
  }
  return 0;
}

void Shell::HandleShowRequest() {
  auto handled = std::make_shared<std::promise<void>>();
  std::future<void> done = handled->get_future();
  platform_.ui.Post([this, handled] {
    MainWndProc(WindowMessage::kShowSettings);
    handled->set_value();
  });
  // A loop that has ended drops the task, and with it the promise: the wait ends then too.
  done.wait_for(kRequestWait);
}

void Shell::ShowSettingsDialog() {
  if (settingsDialogShown_) return;
  settingsDialogShown_ = true;
  dialog_ = platform_.ui.CreateDialog(SettingsDialogTemplate(),
                                      [this](int commandId) { SettingsDlgProc(commandId); });
  if (!dialog_) {
    settingsDialogShown_ = false;  // so that a later request tries again
    return;
  }
  FillSettingsDialog(config_, *dialog_);
  dialog_->SetText(kIdNotice, WideFromText(notice_));
  dialog_->Show();
}

void Shell::SettingsDlgProc(int commandId) {
  switch (commandId) {
    case kIdOk:
      if (dialog_) {
        dialog_->Hide();
        // The form goes once the click that ended it has been handled.
        platform_.ui.Post([ended = std::shared_ptr<platform::Dialog>(std::move(dialog_))] {});
      }
      settingsDialogShown_ = false;
      break;
    case kIdSave:
      if (dialog_) SaveConfiguration(*dialog_, config_, platform_.registry, platform_.ui);
      break;
    case kIdLog:
      if (config_.log) {
        platform_.trace.Close();
        config_.log = false;
        platform_.trace.SetSwitch(false);
      } else {
        config_.log = true;
        platform_.trace.SetSwitch(true);
        if (!platform_.trace.Open()) ReportTraceFailure();
      }
      break;
    case kIdShutdown:
      Shutdown();
      break;
    default:
      break;
  }
}

bool Shell::SetNotifyIcon(int imageId, IconOperation operation) {
  switch (platform_.ui.NotifyIcon(operation, imageId, IconTip(imageId))) {
    case platform::IconResult::kDone:
      // Said on standard error too, for a desktop without a notification area and for logs.
      if (operation != IconOperation::kDelete) {
        platform_.trace.Writef("#ICON %d\n", imageId);
        platform_.report.Say(platform::Utf8FromWide(IconTip(imageId)));
      }
      return true;
    case platform::IconResult::kImageFailed:
      platform_.ui.Show(L"Image Loading failed", kCaption);
      return false;
    case platform::IconResult::kFailed:
      break;
  }
  return false;
}

void Shell::ReportTraceFailure() { platform_.ui.Show(L"File open failed", kCaption); }

void Shell::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  platform_.trace.Close();
  SetNotifyIcon(kIconIdle, IconOperation::kDelete);
  if (web_) web_->Stop();
  if (server_) server_->Stop();
  platform_.ui.PostQuit(0);
}

std::uint16_t Shell::StartWeb() {
  if (!web_) return 0;
  const std::uint16_t port = web_->Start();
  if (port == 0) {
    // The VNC port serves on: browsers are the only ones left out.
    platform_.report.Say("Lanternix: browsers are not served: " + web_->Problem() + ".");
    web_.reset();
    return 0;
  }
  platform_.report.Say("Lanternix: browsers connect at " + web_->Address(port));
  return port;
}

void Shell::Announce(std::uint16_t port, std::uint16_t webPort, const ServedScreen& served) {
  platform_.report.Say("Lanternix: serving the " + served.description + " on TCP port " +
                       std::to_string(port) + "; viewers that transfer files reach " +
                       served.files + ".");
  const char* lead = nullptr;
  switch (PasswordExposure(config_)) {
    case Exposure::kProtected:
      return;
    case Exposure::kNoPassword:
      lead = "no password is asked";
      break;
    case Exposure::kEmptyPassword:
      lead = "the password is empty";
      break;
    case Exposure::kBuiltInPassword:
      lead = "the password is the built-in one, printed in the documentation";
      break;
  }
  const std::string ports = webPort == 0 ? "port " + std::to_string(port)
                                          : "port " + std::to_string(port) + " or " +
                                                std::to_string(webPort) + " (browsers)";
  notice_ = std::string(lead) + ": anyone who can reach " + ports +
            " on any network interface can see and control this screen and read and write the "
            "files in " +
            served.files + ".";
  platform_.report.Say("Lanternix: " + notice_);
  notice_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(notice_[0])));
}

}  // namespace lanternix::app
