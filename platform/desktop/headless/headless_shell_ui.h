#pragma once
// The desktop side of a machine with no display: the message loop is a queue, message boxes
// go to standard error, the status icon is only a state, and a settings form that is shown
// is reported (nobody can fill it in) and closed again as by its OK button.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/shell_ui.h"

namespace lanternix::platform {

class HeadlessShellUi : public ShellUi {
 public:
  // reportSettings runs on the GUI thread each time a settings form is shown.
  explicit HeadlessShellUi(std::function<void()> reportSettings);

  int RunMessageLoop() override;
  void Post(std::function<void()> task) override;
  void PostQuit(int exitCode) override;
  std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& dialogTemplate,
                                       DialogCommandHandler onCommand) override;
  IconResult NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) override;
  void Show(std::wstring_view text, std::wstring_view caption) override;
  bool Attended() const override { return false; }

 private:
  std::function<void()> reportSettings_;
  std::mutex mutex_;
  std::condition_variable posted_;
  // A quit is queued as a task that sets exitCode_.
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exitCode_;
  bool ended_ = false;
  bool iconShown_ = false;
};

}  // namespace lanternix::platform
