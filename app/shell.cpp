#include "app/shell.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>

#include "app/configuration.h"
#include "app/settings_template.h"
#include "app/stored_settings.h"
#include "platform/text.h"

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
  if (server_) server_->Stop();
}

int Shell::WinMain() {
  switch (platform_.instance.Claim()) {
    case platform::InstanceClaim::kAskedRunning:
      std::fputs("Lanternix is already running: it was asked to show its settings.\n", stderr);
      return 0;
    case platform::InstanceClaim::kNoAnswer:
      platform_.ui.Show(L"Lanternix is already running but does not answer", kCaption);
      return 1;
    case platform::InstanceClaim::kUnavailable:
      std::fputs("Lanternix: the settings folder cannot hold the one-instance claim: a second "
                 "start will not find this one.\n", stderr);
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
      std::fprintf(stderr,
                   "Lanternix: %s.\nLanternix: not serving with less protection than the "
                   "settings may ask for: mend the file, or remove it to start from the built-in "
                   "settings.\n",
                   stored.damage.c_str());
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
                                std::to_string(server::kBasePort + static_cast<long long>(config_.display));
    // A service manager sees the failure; the reason was said when the server gave up.
    if (!platform_.ui.Attended()) {
      std::fprintf(stderr, "Lanternix: not serving: %s.\n", unheard.c_str());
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
      server_->SetEventSink(&sink_);
      if (const std::int32_t most = ParseDecimal(platform::WidenLatin1(host_.maxViewers)); most > 0) {
        server_->SetMaxViewers(static_cast<std::size_t>(most));
      }
      if (!server_->Start(config_, nullptr)) return -1;
      const std::uint16_t port = server_->WaitUntilListening(kListenWait);
      if (port == 0) return -1;
      Announce(port, served);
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
        platform_.trace.Writef(L"#ICON %d\n", imageId);
        std::fprintf(stderr, "%ls\n", IconTip(imageId));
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
  if (server_) server_->Stop();
  platform_.ui.PostQuit(0);
}

void Shell::Announce(std::uint16_t port, const ServedScreen& served) {
  std::fprintf(stderr, "Lanternix: serving the %s on TCP port %u; viewers that transfer files "
               "reach %s.\n", served.description.c_str(), port, served.files.c_str());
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
  notice_ = std::string(lead) + ": anyone who can reach port " + std::to_string(port) +
            " on any network interface can see and control this screen and read and write the "
            "files in " +
            served.files + ".";
  std::fprintf(stderr, "Lanternix: %s\n", notice_.c_str());
  notice_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(notice_[0])));
}

}  // namespace lanternix::app
