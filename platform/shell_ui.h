#pragma once
// What the shell needs of a desktop: a message loop on the GUI thread, dialogs, the status
// icon and message boxes.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/dialog.h"
#include "platform/message_box.h"

namespace lanternix::platform {

enum class IconOperation { kAdd, kModify, kDelete };
enum class IconResult { kDone, kImageFailed, kFailed };

class ShellUi : public MessageBox {
 public:
  // Runs the message loop on the calling thread (the GUI thread) until PostQuit; returns
  // the exit code given to it.
  virtual int RunMessageLoop() = 0;
  // From any thread: runs the task on the GUI thread, after the tasks posted before it.
  virtual void Post(std::function<void()> task) = 0;
  // From any thread: ends the message loop once the tasks posted before have run.
  virtual void PostQuit(int exitCode) = 0;
  // GUI thread: builds a hidden dialog from the template; null when it cannot be created.
  // Clicks reach onCommand until the dialog is destroyed.
  virtual std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& dialogTemplate,
                                               DialogCommandHandler onCommand) = 0;
  // GUI thread: adds, changes or removes the status icon, showing the icon resource imageId
  // with tip as the words that say what it means.
  virtual IconResult NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) = 0;
  // Whether a person sees the forms and message boxes; without one a problem that stops
  // the program ends it with its reason on standard error.
  virtual bool Attended() const = 0;
};

}  // namespace lanternix::platform
