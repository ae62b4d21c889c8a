#include "platform/desktop/gtk/gtk_shell_ui.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <utility>

#include "platform/desktop/gtk/gtk_form_dialog.h"
#include "platform/desktop/gtk/gtk_picture.h"
#include "platform/text.h"

namespace lanternix::platform {

namespace {

// A thread that waits for a message box the GUI thread shows.
struct MessageWait {
  std::mutex mutex;
  std::condition_variable over;
  bool ended = false;  // the task that shows the box has gone
  bool shown = false;
};

// Ends the wait when the last copy of the task holding it goes: run, or dropped because the
// loop ended first.
class EndOfWait {
 public:
  explicit EndOfWait(std::shared_ptr<MessageWait> wait) : wait_(std::move(wait)) {}
  ~EndOfWait() {
    {
      std::lock_guard lock(wait_->mutex);
      wait_->ended = true;
    }
    wait_->over.notify_all();
  }
  EndOfWait(const EndOfWait&) = delete;
  EndOfWait& operator=(const EndOfWait&) = delete;

 private:
  std::shared_ptr<MessageWait> wait_;
};

// Xlib ends the program without a word when GDK's X display goes away; whoever reads the log
// should learn why the viewers were let go. Nothing else can be done in the process then.
void OnDisplayLost(void*, void*) {
  static const char kText[] =
      "Lanternix: the X display went away: there is nothing left to serve, and the viewers "
      "are let go.\n";
  static_cast<void>(::write(STDERR_FILENO, kText, sizeof kText - 1));
  ::_exit(1);
}

// On GDK's own connection only: the screen sources' connections outlive their X server on
// exit handlers of their own. Looked up, as Xlib before 1.7 lacks the call.
void TellWhenTheDisplayIsLost() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  using ExitHandler = void (*)(void*, void*);
  using SetExitHandler = void (*)(void*, ExitHandler, void*);
  if (auto set = reinterpret_cast<SetExitHandler>(::dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler"))) {
    set(gdk_x11_display_get_xdisplay(display), &OnDisplayLost, nullptr);
  }
}

}  // namespace

struct GtkShellUi::WakeUpSource {
  static gboolean Dispatch(gint, GIOCondition, gpointer self) {
    static_cast<GtkShellUi*>(self)->RunNextTask();
    return G_SOURCE_CONTINUE;
  }
};

std::unique_ptr<GtkShellUi> GtkShellUi::Open(ImageFinder findImage) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  TellWhenTheDisplayIsLost();
  GtkFormDialog::AddStyle();
  std::unique_ptr<GtkShellUi> ui(new GtkShellUi(std::move(findImage)));
  return ui->wakeSource_ != nullptr ? std::move(ui) : nullptr;
}

GtkShellUi::GtkShellUi(ImageFinder findImage)
    : findImage_(std::move(findImage)),
      guiThread_(std::this_thread::get_id()),
      wakeUp_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeUp_ < 0) return;
  wakeSource_ = g_unix_fd_source_new(wakeUp_, G_IO_IN);
  g_source_set_callback(wakeSource_, G_SOURCE_FUNC(&WakeUpSource::Dispatch), this, nullptr);
  // A task's modal loop dispatches the source again while the task runs.
  g_source_set_can_recurse(wakeSource_, TRUE);
  g_source_attach(wakeSource_, nullptr);
}

GtkShellUi::~GtkShellUi() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (statusIcon_ != nullptr) g_object_unref(statusIcon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (wakeSource_ != nullptr) {
    g_source_destroy(wakeSource_);
    g_source_unref(wakeSource_);
  }
  if (wakeUp_ >= 0) close(wakeUp_);
}

bool GtkShellUi::SetProgramIcon(int imageId) {
  std::vector<PixbufPtr> pictures;
  for (std::span<const std::uint8_t> png : findImage_(imageId)) {
    pictures.push_back(LoadPicture(png));
    if (!pictures.back()) return false;
  }
  if (pictures.empty()) return false;
  // The window manager takes the size that suits each place it shows the icon.
  GList* list = nullptr;
  for (const PixbufPtr& picture : pictures) list = g_list_append(list, picture.get());
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
  return true;
}

void GtkShellUi::SetIconActivatedHandler(std::function<void()> onIconActivated) {
  onIconActivated_ = std::move(onIconActivated);
}

int GtkShellUi::RunMessageLoop() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == LoopState::kEnded) return quitCode_.value_or(0);
    state_ = LoopState::kRunning;
  }
  // A quit posted before the loop may already have run in a message box's modal loop.
  if (!quitCode_) gtk_main();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = LoopState::kEnded;
    dropped.swap(tasks_);
  }
  return quitCode_.value_or(0);
}

void GtkShellUi::Post(std::function<void()> task) { Enqueue(task, false); }

bool GtkShellUi::Enqueue(std::function<void()>& task, bool whileRunning) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == LoopState::kEnded) return false;
    if (whileRunning && state_ != LoopState::kRunning) return false;
    tasks_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  static_cast<void>(write(wakeUp_, &one, sizeof one));
  return true;
}

void GtkShellUi::RunNextTask() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    // Reset only with the queue empty, under the lock: a task queued later writes again.
    if (quitCode_ || tasks_.empty()) {
      std::uint64_t count = 0;
      static_cast<void>(read(wakeUp_, &count, sizeof count));
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

void GtkShellUi::PostQuit(int exitCode) {
  Post([this, exitCode] {
    quitCode_ = exitCode;
    if (gtk_main_level() > 0) gtk_main_quit();
    // A box's own loop would keep the program waiting for a reader who may never come.
    for (GtkWidget* box : openBoxes_) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
  });
}

std::unique_ptr<Dialog> GtkShellUi::CreateDialog(const DialogTemplate& dialogTemplate,
                                                 DialogCommandHandler onCommand) {
  return std::make_unique<GtkFormDialog>(dialogTemplate, std::move(onCommand), findImage_);
}

IconResult GtkShellUi::NotifyIcon(IconOperation operation, int imageId, std::wstring_view tip) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (operation == IconOperation::kDelete) {
    if (statusIcon_ == nullptr) return IconResult::kFailed;
    gtk_status_icon_set_visible(statusIcon_, FALSE);
    g_object_unref(statusIcon_);
    statusIcon_ = nullptr;
    return IconResult::kDone;
  }
  if ((operation == IconOperation::kAdd) != (statusIcon_ == nullptr)) return IconResult::kFailed;
  const PixbufPtr picture = LoadPicture(findImage_(imageId));
  if (!picture) return IconResult::kImageFailed;
  if (statusIcon_ == nullptr) {
    statusIcon_ = gtk_status_icon_new();
    g_signal_connect(statusIcon_, "activate", G_CALLBACK(&GtkShellUi::OnIconActivated), this);
  }
  gtk_status_icon_set_from_pixbuf(statusIcon_, picture.get());
  gtk_status_icon_set_tooltip_text(statusIcon_, Utf8FromWide(tip).c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return IconResult::kDone;
}

void GtkShellUi::OnIconActivated(GtkStatusIcon*, void* self) {
  const std::function<void()>& onIconActivated = static_cast<GtkShellUi*>(self)->onIconActivated_;
  if (onIconActivated) onIconActivated();
}

void GtkShellUi::Show(std::wstring_view text, std::wstring_view caption) {
  const std::string utf8Text = Utf8FromWide(text);
  const std::string utf8Caption = Utf8FromWide(caption);
  if (std::this_thread::get_id() == guiThread_) {
    ShowMessageDialog(utf8Text, utf8Caption);
    return;
  }
  auto wait = std::make_shared<MessageWait>();
  std::function<void()> task = [this, utf8Text, utf8Caption, wait,
                                end = std::make_shared<EndOfWait>(wait)] {
    ShowMessageDialog(utf8Text, utf8Caption);
    std::lock_guard lock(wait->mutex);
    wait->shown = true;
  };
  if (Enqueue(task, true)) {
    task = nullptr;  // the queued copy alone decides when the wait ends
    std::unique_lock lock(wait->mutex);
    wait->over.wait(lock, [&] { return wait->ended; });
    if (wait->shown) return;
  }
  std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
}

void GtkShellUi::ShowMessageDialog(const std::string& text, const std::string& caption) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  GtkWindow* window = GTK_WINDOW(box);
  gtk_window_set_title(window, caption.c_str());
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(window, TRUE);
  // Not shown at all once the loop is asked to end.
  if (!quitCode_) {
    openBoxes_.push_back(box);
    gtk_dialog_run(GTK_DIALOG(box));
    std::erase(openBoxes_, box);
  }
  gtk_widget_destroy(box);
}

}  // namespace lanternix::platform
