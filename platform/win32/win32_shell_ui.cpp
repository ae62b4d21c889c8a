#include "platform/win32/win32_shell_ui.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/win32/win32_dialog.h"

namespace lanternix::platform {

namespace {

constexpr UINT kWakeUp = WM_APP;
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconNumber = 1;

// The forms of the dialog manager's own class get its keyboard handling (Tab, Escape).
bool IsDialogKeyOrMessage(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root == nullptr) return false;
  wchar_t className[8] = {};
  if (GetClassNameW(root, className, 8) == 0 || std::wstring_view(className) != L"#32770") {
    return false;
  }
  return IsDialogMessageW(root, &message) != FALSE;
}

}  // namespace

std::unique_ptr<Win32ShellUi> Win32ShellUi::Open(HINSTANCE instance, int dialogResource) {
  std::unique_ptr<Win32ShellUi> ui(new Win32ShellUi(instance, dialogResource));
  return ui->Window() != nullptr ? std::move(ui) : nullptr;
}

Win32ShellUi::Win32ShellUi(HINSTANCE instance, int dialogResource)
    : instance_(instance),
      dialogResource_(dialogResource),
      window_(std::make_unique<HiddenWindow>(
          instance, L"", [this](UINT message, WPARAM wParam, LPARAM lParam) {
            return OnMessage(message, wParam, lParam);
          })) {}

Win32ShellUi::~Win32ShellUi() {
  if (iconShown_) NotifyIcon(IconOperation::kDelete, 0, L"");
}

void Win32ShellUi::SetIconActivatedHandler(std::function<void()> onIconActivated) {
  onIconActivated_ = std::move(onIconActivated);
}

std::optional<LRESULT> Win32ShellUi::OnMessage(UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kWakeUp:
      RunNextTask();
      return 0;
    case kIconMessage:
      if (LOWORD(lParam) == WM_LBUTTONUP && onIconActivated_) onIconActivated_();
      return 0;
    default:
      return std::nullopt;
  }
}

int Win32ShellUi::RunMessageLoop() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == LoopState::kEnded) return quitCode_.value_or(0);
    state_ = LoopState::kRunning;
  }
  // A quit posted before the loop may already have run in a message box's modal loop.
  int exitCode = quitCode_.value_or(0);
  if (!quitCode_) {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (IsDialogKeyOrMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    exitCode = quitCode_.value_or(static_cast<int>(message.wParam));
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = LoopState::kEnded;
    dropped.swap(tasks_);
  }
  return exitCode;
}

void Win32ShellUi::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (state_ == LoopState::kEnded) return;
  tasks_.push_back(std::move(task));
  // One message at a time stays far below the limit of a thread's message queue.
  if (!wakeUpPosted_) wakeUpPosted_ = PostMessageW(Window(), kWakeUp, 0, 0) != FALSE;
}

void Win32ShellUi::RunNextTask() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    wakeUpPosted_ = false;
    if (quitCode_ || tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    if (!tasks_.empty()) wakeUpPosted_ = PostMessageW(Window(), kWakeUp, 0, 0) != FALSE;
  }
  task();
}

void Win32ShellUi::PostQuit(int exitCode) {
  Post([this, exitCode] {
    quitCode_ = exitCode;
    // Ends the loop, and first the modal loop of any message box it is in.
    PostQuitMessage(exitCode);
  });
}

std::unique_ptr<Dialog> Win32ShellUi::CreateDialog(const DialogTemplate& dialogTemplate,
                                                   DialogCommandHandler onCommand) {
  return Win32Dialog::Create(instance_, dialogResource_, dialogTemplate, std::move(onCommand));
}

IconResult Win32ShellUi::NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) {
  if ((operation == IconOperation::kAdd) == iconShown_) return IconResult::kFailed;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = Window();
  data.uID = kIconNumber;
  if (operation == IconOperation::kDelete) {
    if (!Shell_NotifyIconW(NIM_DELETE, &data)) return IconResult::kFailed;
    iconShown_ = false;
    return IconResult::kDone;
  }
  HICON icon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(imageId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  if (icon == nullptr) return IconResult::kImageFailed;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon;
  const std::size_t length = std::min(tip.size(), std::size(data.szTip) - 1);
  std::copy_n(tip.begin(), length, data.szTip);
  const BOOL done = Shell_NotifyIconW(operation == IconOperation::kAdd ? NIM_ADD : NIM_MODIFY, &data);
  // The notification area keeps a copy of its own.
  DestroyIcon(icon);
  if (!done) return IconResult::kFailed;
  iconShown_ = true;
  return IconResult::kDone;
}

void Win32ShellUi::Show(std::wstring_view text, std::wstring_view caption) {
  MessageBoxW(nullptr, std::wstring(text).c_str(), std::wstring(caption).c_str(),
              MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace lanternix::platform
