// The GTK desktop on an Xvfb display of its own: the settings form's controls and layout,
// the message loop's tasks, the status icon and message boxes.
#ifdef LANTERNIX_GTK
#include "platform/desktop/gtk/gtk_shell_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/image_resources.h"
#include "app/settings_template.h"
#include "support/xvfb_server.h"

namespace lanternix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using platform::GtkShellUi;
using platform::IconOperation;
using platform::IconResult;
using platform::kNoSelection;

// GTK opens its display once per process: one Xvfb serves every test the process runs.
const testing::XvfbServer& SharedDisplay() {
  // Constructed on the first call and kept for the whole process; if it did not start, every test
  // fails in SetUp with the server's own problem text rather than skipping.
  static const testing::XvfbServer server(640, 480, 24);
  return server;
}

// The program's pictures, and bytes that are not a PNG picture.
constexpr int kNotAPicture = 900;
// Passed on to app::FindImage unchanged; the tests expect this id to give no usable picture
// (SetProgramIcon false, NotifyIcon kImageFailed).
constexpr int kNoPicture = 901;
std::vector<std::span<const std::uint8_t>> FindImage(int id) {
  // Ten bytes that open with a GIF header instead of a PNG one, so a loader that only takes PNG
  // must refuse them.
  static constexpr std::uint8_t kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  if (id == kNotAPicture) return {std::span<const std::uint8_t>(kGif)};
  return app::FindImage(id);
}

// The widgets of a type at and under root, depth first.
std::vector<GtkWidget*> Widgets(GtkWidget* root, GType type) {
  // The root comes before its children, and each child's whole subtree before the next child, in
  // the order GTK lists them.
  std::vector<GtkWidget*> found;
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) found.push_back(root);
  // Only containers have children to walk; any other widget is a leaf.
  if (!GTK_IS_CONTAINER(root)) return found;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* child = children; child != nullptr; child = child->next) {
    const std::vector<GtkWidget*> below = Widgets(GTK_WIDGET(child->data), type);
    found.insert(found.end(), below.begin(), below.end());
  }
  // Only the list is freed: gtk_container_get_children does not add a reference to the widgets it
  // lists.
  g_list_free(children);
  return found;
}

std::vector<GtkWidget*> Toplevels() {
  std::vector<GtkWidget*> windows;
  // The list holds no references to the windows, so freeing it leaves them alive.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* window = toplevels; window != nullptr; window = window->next) {
    windows.push_back(GTK_WIDGET(window->data));
  }
  g_list_free(toplevels);
  return windows;
}

// The settings form's window: the one toplevel with a check box.
GtkWidget* FormWindow() {
  // Returns the first such toplevel in GTK's list, or nullptr if no form has been created.
  for (GtkWidget* window : Toplevels()) {
    if (!Widgets(window, GTK_TYPE_CHECK_BUTTON).empty()) return window;
  }
  return nullptr;
}

GtkButton* ButtonLabelled(GtkWidget* form, const std::string& label) {
  for (GtkWidget* button : Widgets(form, GTK_TYPE_BUTTON)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(button));
    // Buttons with no label text return null, so they are skipped; the first match in depth-first
    // order wins.
    if (text != nullptr && label == text) return GTK_BUTTON(button);
  }
  return nullptr;
}

class GtkShellUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so no test runs without a display.
    if (!testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(SharedDisplay().Running()) << SharedDisplay().Problem();
    // GTK reads both once, when it opens its display; without an accessibility bus to look
    // for, it says nothing about not finding one.
    ::setenv("DISPLAY", SharedDisplay().Display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // A fresh UI for each test, on the one shared display; the wrapper FindImage is passed so the
    // fake ids above reach it.
    ui_ = GtkShellUi::Open(FindImage);
    ASSERT_NE(ui_, nullptr);
  }

  std::unique_ptr<platform::Dialog> SettingsForm() {
    // Each call builds a new form from the settings template; every command it reports is appended
    // to commands_ in arrival order.
    return ui_->CreateDialog(app::SettingsDialogTemplate(),
                             [this](int id) { commands_.push_back(id); });
  }

  std::unique_ptr<GtkShellUi> ui_;
  std::vector<int> commands_;
};

TEST_F(GtkShellUiTest, TextsRoundTripUpToTheirLimitInCharacters) {
  const auto form = SettingsForm();
  const struct {
    int id;
    std::wstring text;
    std::size_t maxChars;
    std::wstring expected;
  } cases[] = {
      {app::kIdName, L"RUv5000", 256, L"RUv5000"},
      {app::kIdName, L"RUv5000", 3, L"RUv"},
      {app::kIdPassword, L"p\u00e4ssw\u00f6rd", 4, L"p\u00e4ss"},
      {app::kIdDisplay, L"\U0001F5A5\u753b\u9762", 2, L"\U0001F5A5\u753b"},
      {app::kIdFreq, L"100", 0, L""},
      {app::kIdFreq, L"", 10, L""},
      {app::kIdLog, L"trace", 10, L"trace"},
      {4242, L"nobody's", 10, L""},
  };
  // Limits count characters: at 2, the emoji and 画 are kept and 面 is cut; a limit of 0 gives
  // nothing, and an id the template lacks (4242) reads back empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    form->SetText(c.id, c.text);
    EXPECT_EQ(form->GetText(c.id, c.maxChars), c.expected);
  }
}

TEST_F(GtkShellUiTest, ListsSelectOneOfTheirTextsOrNone) {
  const auto form = SettingsForm();
  form->AddString(app::kIdEncoding, L"Raw");
  form->AddString(app::kIdEncoding, L"Hextile");
  // Adding items does not select one.
  EXPECT_EQ(form->GetSelection(app::kIdEncoding), kNoSelection);
  const struct {
    int index;
    int selected;
  } cases[] = {{1, 1}, {0, 0}, {2, kNoSelection}, {1, 1}, {kNoSelection, kNoSelection}, {-7, kNoSelection}};
  // An index past the end (2), kNoSelection or a negative one clears the selection: {2} comes
  // after {0}, and selection 0 is not kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    form->SetSelection(app::kIdEncoding, c.index);
    EXPECT_EQ(form->GetSelection(app::kIdEncoding), c.selected);
  }
  // A list with no items, and a control that is not a list, both report no selection.
  EXPECT_EQ(form->GetSelection(app::kIdSecurity), kNoSelection);
  EXPECT_EQ(form->GetSelection(app::kIdName), kNoSelection);
}

TEST_F(GtkShellUiTest, ClicksAndClosingAreCommandsButSettingTheCheckMarkIsNot) {
  const auto form = SettingsForm();
  GtkWidget* window = FormWindow();
  ASSERT_NE(window, nullptr);
  const std::vector<GtkWidget*> boxes = Widgets(window, GTK_TYPE_CHECK_BUTTON);
  ASSERT_EQ(boxes.size(), 1u);
  GtkToggleButton* log = GTK_TOGGLE_BUTTON(boxes[0]);

  // Setting the mark from code reports no command, whatever the sequence.
  form->SetCheck(app::kIdLog, true);
  form->SetCheck(app::kIdLog, false);
  form->SetCheck(app::kIdLog, true);
  EXPECT_THAT(commands_, IsEmpty());
  EXPECT_TRUE(gtk_toggle_button_get_active(log));

  for (const char* label : {"Shutdown", "log", "Save", "OK"}) {
    GtkButton* button = ButtonLabelled(window, label);
    ASSERT_NE(button, nullptr) << label;
    gtk_button_clicked(button);
  }
  EXPECT_THAT(commands_, ElementsAre(app::kIdShutdown, app::kIdLog, app::kIdSave, app::kIdOk));
  // Clicking the "log" button toggled the box, so the mark that was set is now cleared.
  EXPECT_FALSE(gtk_toggle_button_get_active(log));

  // The window manager's close button: OK's command, and the window stays for its owner.
  commands_.clear();
  form->Show();
  gtk_window_close(GTK_WINDOW(window));
  while (commands_.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_THAT(commands_, ElementsAre(app::kIdOk));
  EXPECT_TRUE(gtk_widget_get_visible(window));
}

TEST_F(GtkShellUiTest, TheFormFitsEveryControlWithoutOverlapAndGoesWithItsDialog) {
  auto form = SettingsForm();
  for (const wchar_t* item : {L"Hextile", L"Raw"}) form->AddString(app::kIdEncoding, item);
  for (const wchar_t* item : {L"None", L"Pwd"}) form->AddString(app::kIdSecurity, item);
  // Longer than the band below the buttons holds: it wraps and is cut, the form keeps its size.
  std::wstring notice =
      L"No password is asked: anyone who can reach port 5900 can see this screen and "
      L"the files in /home/someone/with/a/rather/long/folder/name/that/goes/on/";
  // Five doublings give 32 copies of the notice.
  for (int i = 0; i < 5; ++i) notice += notice;
  form->SetText(app::kIdNotice, notice);
  form->Show();
  GtkWidget* window = FormWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(window));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));

  // The window holds a single GtkFixed with the controls placed directly inside it, compared below
  // against its own allocation.
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(GTK_IS_FIXED(fixed));
  GtkAllocation area;
  gtk_widget_get_allocation(fixed, &area);
  std::vector<GtkAllocation> boxes;
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* control = GTK_WIDGET(child->data);
    GtkAllocation box;
    gtk_widget_get_allocation(control, &box);
    boxes.push_back(box);
    if (GTK_IS_COMBO_BOX(control)) {
      int naturalWidth = 0;
      gtk_widget_get_preferred_width(control, nullptr, &naturalWidth);
      EXPECT_GE(box.width, naturalWidth) << "a list too narrow for its longest item";
    }
  }
  g_list_free(children);
  // One direct child per template control: a control nested or missing changes this count.
  ASSERT_EQ(boxes.size(), app::SettingsDialogTemplate().controls.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(boxes[i].width, 1);
    EXPECT_GT(boxes[i].height, 1);
    EXPECT_GE(boxes[i].x, area.x);
    EXPECT_GE(boxes[i].y, area.y);
    EXPECT_LE(boxes[i].x + boxes[i].width, area.x + area.width);
    EXPECT_LE(boxes[i].y + boxes[i].height, area.y + area.height);
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      // gdk_rectangle_intersect is false for rectangles that only touch, so adjacent controls
      // pass.
      EXPECT_FALSE(gdk_rectangle_intersect(&boxes[i], &boxes[j], nullptr)) << "and " << j;
    }
  }

  // Shown again with the same texts, it keeps its size.
  int width = 0;
  int height = 0;
  // The size request set after the first Show is the reference for the later shows.
  gtk_widget_get_size_request(fixed, &width, &height);
  // The window takes the room its content would like: no more than the form's.
  int naturalWidth = 0;
  int naturalHeight = 0;
  gtk_widget_get_preferred_width(fixed, nullptr, &naturalWidth);
  gtk_widget_get_preferred_height(fixed, nullptr, &naturalHeight);
  EXPECT_EQ(naturalWidth, width);
  EXPECT_EQ(naturalHeight, height);
  form->Hide();
  form->Show();
  int widthAgain = 0;
  int heightAgain = 0;
  gtk_widget_get_size_request(fixed, &widthAgain, &heightAgain);
  EXPECT_EQ(widthAgain, width);
  EXPECT_EQ(heightAgain, height);
  // The notice is emptied before the third show to check that the long text did not set the size.
  form->SetText(app::kIdNotice, L"");
  form->Hide();
  form->Show();
  gtk_widget_get_size_request(fixed, &widthAgain, &heightAgain);
  EXPECT_EQ(widthAgain, width) << "the notice does not widen the form";
  EXPECT_EQ(heightAgain, height);

  // The weak pointer becomes nullptr when the window is finalized, so the next check proves the
  // dialog's destruction destroyed its window.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  form.reset();
  EXPECT_EQ(window, nullptr);
}

TEST_F(GtkShellUiTest, TasksFromAnotherThreadRunOnTheGuiThreadInOrderUntilTheQuit) {
  const std::thread::id guiThread = std::this_thread::get_id();
  std::vector<int> ran;
  bool allOnGuiThread = true;
  // Held by the last two posted tasks: the final use_count shows whether the UI kept a copy of a
  // task it dropped.
  const auto token = std::make_shared<int>();
  std::thread poster([&] {
    for (int i = 0; i < 200; ++i) {
      ui_->Post([&, i] {
        ran.push_back(i);
        allOnGuiThread = allOnGuiThread && std::this_thread::get_id() == guiThread;
      });
    }
    ui_->PostQuit(7);
    // Posted after the quit: `ran` must hold only 0 to 199, so this task never runs.
    ui_->Post([&ran, token] { ran.push_back(-1); });
  });
  // The loop returns the code passed to PostQuit.
  EXPECT_EQ(ui_->RunMessageLoop(), 7);
  poster.join();

  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(allOnGuiThread);
  // Posted once the loop has ended: dropped, and freed at once.
  ui_->Post([token] {});
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(GtkShellUiTest, AQuitPostedBeforeTheLoopEndsItOnceEarlierTasksRan) {
  bool ran = false;
  ui_->Post([&ran] { ran = true; });
  ui_->PostQuit(3);
  EXPECT_EQ(ui_->RunMessageLoop(), 3);
  EXPECT_TRUE(ran);
  // A second run returns 3 at once without a new quit, so the quit stays in effect once the loop
  // has ended.
  EXPECT_EQ(ui_->RunMessageLoop(), 3);
}

TEST_F(GtkShellUiTest, TheStatusIconIsAddedChangedAndRemovedOnce) {
  const struct {
    IconOperation operation;
    int imageId;
    IconResult result;
  } steps[] = {
      {IconOperation::kModify, app::kIconIdle, IconResult::kFailed},
      {IconOperation::kDelete, app::kIconIdle, IconResult::kFailed},
      {IconOperation::kAdd, kNoPicture, IconResult::kImageFailed},
      {IconOperation::kAdd, kNotAPicture, IconResult::kImageFailed},
      {IconOperation::kAdd, app::kIconIdle, IconResult::kDone},
      {IconOperation::kAdd, app::kIconIdle, IconResult::kFailed},
      {IconOperation::kModify, app::kIconConnected, IconResult::kDone},
      {IconOperation::kModify, kNoPicture, IconResult::kImageFailed},
      {IconOperation::kModify, app::kIconIdle, IconResult::kDone},
      {IconOperation::kDelete, app::kIconIdle, IconResult::kDone},
      {IconOperation::kDelete, app::kIconIdle, IconResult::kFailed},
      {IconOperation::kModify, app::kIconIdle, IconResult::kFailed},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ui_->NotifyIcon(steps[i].operation, steps[i].imageId, L"Lanternix"), steps[i].result);
  }
}

TEST_F(GtkShellUiTest, TheProgramsPicturesLoadAtTheirSizes) {
  const struct {
    int id;
    std::vector<std::pair<int, int>> sizes;  // width and height, main size first
  } pictures[] = {{app::kIconProgram, {{32, 32}, {16, 16}}},
                  {app::kIconIdle, {{16, 16}}},
                  {app::kIconConnected, {{16, 16}}},
                  {app::kBitmapLogo, {{198, 60}}}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.id);
    // Each id replaces the default icon list, which is read back as the pixbufs' sizes; the
    // program icon gives 32 x 32 then 16 x 16.
    ASSERT_TRUE(ui_->SetProgramIcon(picture.id));
    GList* icons = gtk_window_get_default_icon_list();
    std::vector<std::pair<int, int>> sizes;
    for (GList* icon = icons; icon != nullptr; icon = icon->next) {
      sizes.emplace_back(gdk_pixbuf_get_width(GDK_PIXBUF(icon->data)),
                         gdk_pixbuf_get_height(GDK_PIXBUF(icon->data)));
    }
    g_list_free(icons);
    EXPECT_EQ(sizes, picture.sizes);
  }
  // Both failures come after a successful call, so a refused picture returns false instead of
  // keeping the previous result.
  EXPECT_FALSE(ui_->SetProgramIcon(kNoPicture));
  EXPECT_FALSE(ui_->SetProgramIcon(kNotAPicture));
}

// Answers every message box that comes on the screen with OK, as its reader would, and notes
// its caption and text.
gboolean AnswerMessageBoxes(gpointer seen) {
  for (GtkWidget* window : Toplevels()) {
    if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_mapped(window)) continue;
    gchar* text = nullptr;
    // The box's main text is read as a property, which g_object_get copies and g_free releases.
    g_object_get(window, "text", &text, nullptr);
    static_cast<std::vector<std::pair<std::string, std::string>>*>(seen)->emplace_back(
        gtk_window_get_title(GTK_WINDOW(window)), text);
    g_free(text);
    // Answering with OK is what lets the waiting Show call return.
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
  }
  // Keeps the timeout running every 10 ms until the test removes it.
  return G_SOURCE_CONTINUE;
}

TEST_F(GtkShellUiTest, MessageBoxesFromAnyThreadWaitForTheirReader) {
  std::vector<std::pair<std::string, std::string>> seen;
  const guint reader = g_timeout_add(10, &AnswerMessageBoxes, &seen);
  std::thread other;
  // The GUI thread's box is answered before the other thread starts, so "One" comes first; the
  // other thread's box is shown by the GUI thread while that thread waits, then "returned"
  // follows.
  ui_->Post([&] {
    ui_->Show(L"Shown on the GUI thread", L"One");
    other = std::thread([&] {
      ui_->Show(L"Shown for another thread: caf\u00e9", L"Two");
      seen.emplace_back("returned", "");
      ui_->PostQuit(0);
    });
  });
  EXPECT_EQ(ui_->RunMessageLoop(), 0);
  other.join();
  g_source_remove(reader);
  EXPECT_THAT(seen, ElementsAre(Pair("One", "Shown on the GUI thread"),
                                Pair("Two", "Shown for another thread: caf\u00e9"),
                                Pair("returned", "")));
}

// A quit asked for while boxes wait for a reader nobody is there to be (a signal to a program
// whose box nobody reads) ends them and the loop; a box asked for after it is not shown.
TEST_F(GtkShellUiTest, AQuitEndsTheMessageBoxesThatWait) {
  std::mutex mutex;
  std::vector<std::string> returned;
  const auto record = [&](const char* who) {
    std::lock_guard lock(mutex);
    returned.push_back(who);
  };
  std::thread other;
  ui_->Post([&] {
    other = std::thread([&] {
      ui_->Show(L"Shown for another thread", L"Two");
      record("other");
      ui_->Show(L"After the quit", L"Three");
    });
    // Posted before the GUI-thread box is shown, so the quit runs while that box and the other
    // thread's box both wait.
    ui_->Post([&] { ui_->PostQuit(0); });
    ui_->Show(L"Shown on the GUI thread", L"One");
    record("gui");
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ui_->RunMessageLoop(), 0);
  other.join();
  ::testing::internal::GetCapturedStderr();
  // Each thread records after its Show returns, in either order; the box asked for after the quit
  // adds no entry.
  EXPECT_THAT(returned, ::testing::UnorderedElementsAre("gui", "other"));
}

TEST_F(GtkShellUiTest, MessageBoxesWithNoLoopRunningGoToStandardError) {
  const auto showFromAnotherThread = [this] {
    // The thread is joined, so its Show has returned before the next step.
    std::thread([this] { ui_->Show(L"Port 5900 is taken", L"Lanternix"); }).join();
  };
  ::testing::internal::CaptureStderr();
  showFromAnotherThread();
  // The quit and run put the second call after a loop that has ended; both calls write "caption:
  // text" to standard error.
  ui_->PostQuit(0);
  ui_->RunMessageLoop();
  showFromAnotherThread();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Lanternix: Port 5900 is taken\nLanternix: Port 5900 is taken\n");
}

}  // namespace
}  // namespace lanternix
#endif
