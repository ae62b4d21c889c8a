#pragma once
// The desktop of a GTK 3 session: GTK's main loop on the GUI thread, forms as windows, the
// status icon in the notification area and message boxes as GTK message dialogs.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_ui.h"

// GLib's and GTK's own types, named without their headers, which only platform sources may
// include.
typedef struct _GSource GSource;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace lanternix::platform {

class GtkShellUi : public ShellUi {
 public:
  // The picture of an image resource id, as PNG bytes, one entry per size, the main size
  // first; empty when there is none.
  using ImageFinder = std::function<std::vector<std::span<const std::uint8_t>>(int imageId)>;

  // On the thread that is to be the GUI thread: initialises GTK on the display DISPLAY
  // names; null when there is none to open.
  static std::unique_ptr<GtkShellUi> Open(ImageFinder findImage);
  ~GtkShellUi() override;
  GtkShellUi(const GtkShellUi&) = delete;
  GtkShellUi& operator=(const GtkShellUi&) = delete;

  // GUI thread: the icon of the windows created from now on, at every size it is drawn at;
  // false when there is no such picture.
  bool SetProgramIcon(int imageId);
  // GUI thread: what a click on the status icon does.
  void SetIconActivatedHandler(std::function<void()> onIconActivated);

  int RunMessageLoop() override;
  void Post(std::function<void()> task) override;
  void PostQuit(int exitCode) override;
  std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& dialogTemplate,
                                       DialogCommandHandler onCommand) override;
  IconResult NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) override;
  // On another thread than the GUI thread, the box is shown by the loop and this waits for
  // it; with no loop running, the message goes to standard error instead.
  void Show(std::wstring_view text, std::wstring_view caption) override;
  bool Attended() const override { return true; }

 private:
  enum class LoopState { kNotStarted, kRunning, kEnded };

  explicit GtkShellUi(ImageFinder findImage);
  // Queues the task unless the loop has ended (or, with whileRunning, is not running);
  // false when it was not queued, and then the task is still the caller's.
  bool Enqueue(std::function<void()>& task, bool whileRunning);
  // GUI thread, when the wake-up descriptor is readable: runs the next task. One task per
  // wake-up, so that a modal loop a task runs (a message box) still runs those after it.
  void RunNextTask();
  struct WakeUpSource;  // GLib's side of the wake-up descriptor
  // GUI thread: a message box, until its reader answers it or the loop is asked to end.
  void ShowMessageDialog(const std::string& text, const std::string& caption);
  static void OnIconActivated(GtkStatusIcon* icon, void* self);

  const ImageFinder findImage_;
  const std::thread::id guiThread_;
  std::function<void()> onIconActivated_;
  GtkStatusIcon* statusIcon_ = nullptr;
  std::optional<int> quitCode_;  // GUI thread
  std::vector<GtkWidget*> openBoxes_;  // GUI thread: message boxes waiting for their reader

  // An eventfd that is readable while tasks may be queued, and its source on the GUI thread.
  int wakeUp_ = -1;
  GSource* wakeSource_ = nullptr;

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  LoopState state_ = LoopState::kNotStarted;
};

}  // namespace lanternix::platform
