#include "platform/desktop/headless/headless_shell_ui.h"

#include "platform/desktop/headless/console_message_box.h"
#include "platform/memory_dialog.h"

namespace lanternix::platform {

HeadlessShellUi::HeadlessShellUi(std::function<void()> reportSettings)
    : reportSettings_(std::move(reportSettings)) {}

int HeadlessShellUi::RunMessageLoop() {
  std::unique_lock lock(mutex_);
  while (!exitCode_) {
    posted_.wait(lock, [this] { return !tasks_.empty(); });
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the next task runs
    lock.lock();
  }
  // Tasks left behind, and any posted from now on, are dropped.
  ended_ = true;
  std::deque<std::function<void()>> dropped;
  dropped.swap(tasks_);
  lock.unlock();
  return *exitCode_;
}

void HeadlessShellUi::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  tasks_.push_back(std::move(task));
  posted_.notify_one();
}

void HeadlessShellUi::PostQuit(int exitCode) {
  // The quit takes its turn behind the tasks posted before it.
  Post([this, exitCode] {
    std::lock_guard lock(mutex_);
    if (!exitCode_) exitCode_ = exitCode;
  });
}

std::unique_ptr<Dialog> HeadlessShellUi::CreateDialog(const DialogTemplate& dialogTemplate,
                                                      DialogCommandHandler onCommand) {
  return std::make_unique<MemoryDialog>(dialogTemplate, [this, onCommand] {
    if (reportSettings_) reportSettings_();
    Post([onCommand] { onCommand(kIdOk); });
  });
}

IconResult HeadlessShellUi::NotifyIcon(IconOperation operation, int, std::wstring_view) {
  if ((operation == IconOperation::kAdd) == iconShown_) return IconResult::kFailed;
  iconShown_ = operation != IconOperation::kDelete;
  return IconResult::kDone;
}

void HeadlessShellUi::Show(std::wstring_view text, std::wstring_view caption) {
  ConsoleMessageBox().Show(text, caption);
}

}  // namespace lanternix::platform
