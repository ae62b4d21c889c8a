#pragma once
// The Windows desktop: the message loop of a hidden window of the program's class on the GUI
// thread, forms from the program's dialog resource, the notification-area icon and message
// boxes.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell_ui.h"
#include "platform/win32/hidden_window.h"

namespace lanternix::platform {

class Win32ShellUi : public ShellUi {
 public:
  // On the thread that is to be the GUI thread: the pictures and the form (dialog resource
  // dialogResource) come from the module instance; null when its window cannot be created.
  static std::unique_ptr<Win32ShellUi> Open(HINSTANCE instance, int dialogResource);
  ~Win32ShellUi() override;
  Win32ShellUi(const Win32ShellUi&) = delete;
  Win32ShellUi& operator=(const Win32ShellUi&) = delete;

  // GUI thread: what a click on the notification icon does.
  void SetIconActivatedHandler(std::function<void()> onIconActivated);

  int RunMessageLoop() override;
  void Post(std::function<void()> task) override;
  void PostQuit(int exitCode) override;
  std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& dialogTemplate,
                                       DialogCommandHandler onCommand) override;
  IconResult NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) override;
  // Shown by the calling thread, which waits for its reader; a quit ends those the GUI
  // thread shows.
  void Show(std::wstring_view text, std::wstring_view caption) override;
  bool Attended() const override { return true; }

 private:
  enum class LoopState { kNotStarted, kRunning, kEnded };

  HWND Window() const { return window_->Handle(); }

  Win32ShellUi(HINSTANCE instance, int dialogResource);
  std::optional<LRESULT> OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // GUI thread, on the wake-up message: runs the next task. One task per message, so that a
  // modal loop a task runs (a message box) still runs those after it.
  void RunNextTask();

  const HINSTANCE instance_;
  const int dialogResource_;
  std::unique_ptr<HiddenWindow> window_;
  std::function<void()> onIconActivated_;
  bool iconShown_ = false;  // GUI thread
  std::optional<int> quitCode_;  // GUI thread

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakeUpPosted_ = false;  // a wake-up message is on its way for the first task
  LoopState state_ = LoopState::kNotStarted;
};

}  // namespace lanternix::platform
