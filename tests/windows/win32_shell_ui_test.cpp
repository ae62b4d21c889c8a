// The Windows desktop, run under Wine or Windows: the settings form's resource against the
// template the shell fills it by, its controls, the message loop's tasks and quit, and the
// notification icon.
#include "platform/win32/win32_shell_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/settings_template.h"
#include "dialog_resource.h"
#include "platform/win32/resource.h"
#include "platform/win32/win32_dialog.h"
#include "win32_desktop.h"

namespace lanternix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::ControlKind;
using platform::IconOperation;
using platform::IconResult;
using platform::kNoSelection;
using platform::Win32ShellUi;

HINSTANCE ThisModule() { return GetModuleHandleW(nullptr); }

// How each kind of control must look in the resource: its window class (an ordinal of the
// dialog manager's own), its type among the class's styles, and styles it must and must not
// have.
struct Look {
  ControlKind kind;
  int classOrdinal;
  const wchar_t* className;
  DWORD typeMask, type, required, forbidden;
};
constexpr DWORD kButtonType = BS_TYPEMASK;
constexpr Look kLooks[] = {
    {ControlKind::kBitmap, 0x82, L"STATIC", SS_TYPEMASK, SS_BITMAP, 0, 0},
    {ControlKind::kLabel, 0x82, L"STATIC", SS_TYPEMASK, SS_LEFT, 0, 0},
    {ControlKind::kEdit, 0x81, L"EDIT", 0, 0, WS_BORDER | WS_TABSTOP,
     ES_PASSWORD | ES_NUMBER | ES_MULTILINE},
    {ControlKind::kDropDownList, 0x85, L"COMBOBOX", 0x3, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP, CBS_SORT},
    {ControlKind::kPushButton, 0x80, L"BUTTON", kButtonType, BS_PUSHBUTTON, WS_TABSTOP, 0},
    {ControlKind::kDefaultPushButton, 0x80, L"BUTTON", kButtonType, BS_DEFPUSHBUTTON, WS_TABSTOP, 0},
    {ControlKind::kCheckBox, 0x80, L"BUTTON", kButtonType, BS_AUTOCHECKBOX, WS_TABSTOP, 0},
};

TEST(Win32FormResource, HoldsTheTemplatesControlsWhereItPutsThem) {
  const std::optional<testing::DialogResource> form =
      testing::ReadDialogResource(ThisModule(), IDD_SETTINGS);
  ASSERT_TRUE(form.has_value());
  const platform::DialogTemplate& wanted = app::SettingsDialogTemplate();
  EXPECT_EQ(form->x, 0);
  EXPECT_EQ(form->y, 0);
  EXPECT_EQ(form->width, wanted.width);
  EXPECT_EQ(form->height, wanted.height);
  // A pop-up with a thin border and no title; hidden until the shell has filled it.
  EXPECT_EQ(form->style & (WS_POPUP | WS_BORDER | DS_SETFOREGROUND),
            static_cast<DWORD>(WS_POPUP | WS_BORDER | DS_SETFOREGROUND));
  EXPECT_EQ(form->style & (WS_DLGFRAME | WS_VISIBLE), 0u);
  EXPECT_EQ(form->title, L"");
  EXPECT_EQ(form->typeface, L"System");
  EXPECT_EQ(form->pointSize, 8);

  ASSERT_EQ(form->items.size(), wanted.controls.size());
  for (std::size_t i = 0; i < wanted.controls.size(); ++i) {
    const platform::DialogControl& control = wanted.controls[i];
    const testing::DialogItem& item = form->items[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(control.id));
    if (control.id == 0) {
      EXPECT_TRUE(item.id == -1 || item.id == 0xFFFF) << item.id;
    } else {
      EXPECT_EQ(item.id, control.id);
    }
    const testing::NameOrNumber text =
        control.kind == ControlKind::kBitmap ? testing::NameOrNumber{L"", control.resource}
                                             : testing::NameOrNumber{std::wstring(control.text), -1};
    EXPECT_EQ(item.text, text);
    EXPECT_EQ(item.x, control.x);
    EXPECT_EQ(item.y, control.y);
    EXPECT_EQ(item.width, control.width);
    EXPECT_EQ(item.height, control.height);
    const Look* look = nullptr;
    for (const Look& candidate : kLooks) {
      if (candidate.kind == control.kind) look = &candidate;
    }
    ASSERT_NE(look, nullptr);
    // The dialog manager's own classes, by number or by name.
    EXPECT_TRUE(item.windowClass.number == look->classOrdinal ||
                _wcsicmp(item.windowClass.name.c_str(), look->className) == 0)
        << ::testing::PrintToString(item.windowClass);
    EXPECT_EQ(item.style & look->typeMask, look->type);
    EXPECT_EQ(item.style & look->required, look->required);
    EXPECT_EQ(item.style & look->forbidden, 0u);
    EXPECT_TRUE(item.style & WS_VISIBLE);
  }
}

class Win32ShellUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CanMakeWindows()) GTEST_SKIP() << testing::kNoWindows;
    ui_ = Win32ShellUi::Open(ThisModule(), IDD_SETTINGS);
    ASSERT_NE(ui_, nullptr);
  }

  std::unique_ptr<platform::Dialog> SettingsForm() {
    return ui_->CreateDialog(app::SettingsDialogTemplate(),
                             [this](int id) { commands_.push_back(id); });
  }
  static HWND WindowOf(const std::unique_ptr<platform::Dialog>& form) {
    return static_cast<platform::Win32Dialog&>(*form).Handle();
  }
  // Runs the message loop until the tasks and messages posted so far are handled.
  void RunPosted() {
    ui_->PostQuit(0);
    ui_->RunMessageLoop();
  }

  std::unique_ptr<Win32ShellUi> ui_;
  std::vector<int> commands_;
};

TEST_F(Win32ShellUiTest, TheFormIsMadeHiddenWhenTheResourceHasEveryControlOfTheTemplate) {
  std::unique_ptr<platform::Dialog> form = SettingsForm();
  ASSERT_NE(form, nullptr);
  HWND window = WindowOf(form);
  EXPECT_FALSE(IsWindowVisible(window));
  form->Show();
  EXPECT_TRUE(IsWindowVisible(window));
  form->Hide();
  EXPECT_FALSE(IsWindowVisible(window));
  form.reset();
  EXPECT_FALSE(IsWindow(window));

  // A template with a control the resource lacks, and a resource that is not there.
  std::vector<platform::DialogControl> more(app::SettingsDialogTemplate().controls.begin(),
                                            app::SettingsDialogTemplate().controls.end());
  more.push_back({4242, ControlKind::kEdit, L"", 0, 0, 10, 10});
  EXPECT_EQ(ui_->CreateDialog({146, 153, more}, [](int) {}), nullptr);
  const auto missing = Win32ShellUi::Open(ThisModule(), 999);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->CreateDialog(app::SettingsDialogTemplate(), [](int) {}), nullptr);
}

TEST_F(Win32ShellUiTest, TextsListsAndTheCheckMarkRoundTripAndOtherIdsAreIgnored) {
  const auto form = SettingsForm();
  ASSERT_NE(form, nullptr);
  const struct {
    std::wstring text;
    std::size_t maxChars;
    std::wstring read;
  } texts[] = {
      {L"lanternix", 100, L"lanternix"},
      {L"abcdef", 3, L"abc"},
      {L"Gr\u00fc\u00dfe \u2603", 100, L"Gr\u00fc\u00dfe \u2603"},
      {L"", 10, L""},
  };
  for (const auto& text : texts) {
    form->SetText(app::kIdName, text.text);
    EXPECT_EQ(form->GetText(app::kIdName, text.maxChars), text.read);
  }

  for (const wchar_t* name : {L"Raw", L"Hextile"}) form->AddString(app::kIdEncoding, name);
  EXPECT_EQ(form->GetSelection(app::kIdEncoding), kNoSelection);
  const struct {
    int index, selected;
  } selections[] = {{1, 1}, {kNoSelection, kNoSelection}, {0, 0}, {2, kNoSelection}, {-7, kNoSelection}};
  for (const auto& selection : selections) {
    form->SetSelection(app::kIdEncoding, selection.index);
    EXPECT_EQ(form->GetSelection(app::kIdEncoding), selection.selected) << selection.index;
  }

  HWND window = WindowOf(form);
  form->SetCheck(app::kIdLog, true);
  EXPECT_EQ(IsDlgButtonChecked(window, app::kIdLog), static_cast<UINT>(BST_CHECKED));
  form->SetCheck(app::kIdLog, false);
  EXPECT_EQ(IsDlgButtonChecked(window, app::kIdLog), static_cast<UINT>(BST_UNCHECKED));

  // Ids the template does not have, and operations of another kind of control.
  form->SetText(4242, L"x");
  EXPECT_EQ(form->GetText(4242, 10), L"");
  form->AddString(app::kIdName, L"x");
  form->SetSelection(app::kIdName, 0);
  EXPECT_EQ(form->GetSelection(app::kIdName), kNoSelection);
  EXPECT_EQ(form->GetText(app::kIdName, 10), L"");
  form->SetText(app::kIdEncoding, L"x");
  EXPECT_EQ(form->GetSelection(app::kIdEncoding), kNoSelection);
  EXPECT_THAT(commands_, IsEmpty());
}

TEST_F(Win32ShellUiTest, ClicksAndTheDialogKeysAreCommandsButFillingTheFormIsNot) {
  const auto form = SettingsForm();
  ASSERT_NE(form, nullptr);
  HWND window = WindowOf(form);
  form->Show();
  form->SetText(app::kIdName, L"typed");
  form->AddString(app::kIdSecurity, L"None");
  form->SetSelection(app::kIdSecurity, 0);
  form->SetCheck(app::kIdLog, true);
  EXPECT_THAT(commands_, IsEmpty());

  for (int id : {app::kIdShutdown, app::kIdLog, app::kIdSave, app::kIdOk}) {
    SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0);
  }
  EXPECT_THAT(commands_, ElementsAre(app::kIdShutdown, app::kIdLog, app::kIdSave, app::kIdOk));
  EXPECT_EQ(IsDlgButtonChecked(window, app::kIdLog), static_cast<UINT>(BST_UNCHECKED));

  // Keys typed in a field go through the loop to the dialog manager: Enter presses the
  // default button (Save, the last bold one), Escape the form's OK.
  commands_.clear();
  HWND field = GetDlgItem(window, app::kIdName);
  SetFocus(field);
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    PostMessageW(field, WM_KEYDOWN, key, 1);
    PostMessageW(field, WM_KEYUP, key, 0xC0000001);
  }
  RunPosted();
  EXPECT_THAT(commands_, ElementsAre(app::kIdSave, app::kIdOk));
}

TEST_F(Win32ShellUiTest, TasksFromOtherThreadsRunOnTheGuiThreadInTheirOrderUntilTheQuit) {
  // More tasks than a thread's message queue holds messages.
  constexpr int kThreads = 3, kTasks = 5000;
  const std::thread::id gui = std::this_thread::get_id();
  std::vector<std::vector<int>> ran(kThreads);
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        ui_->Post([&, t, i] {
          if (std::this_thread::get_id() != gui) ++offThread;
          ran[t].push_back(i);
        });
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  ui_->PostQuit(5);
  bool afterQuit = false;
  ui_->Post([&] { afterQuit = true; });
  EXPECT_EQ(ui_->RunMessageLoop(), 5);

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(ran[t].size(), static_cast<std::size_t>(kTasks)) << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[t][i], i) << t;
  }
  EXPECT_EQ(offThread, 0);
  EXPECT_FALSE(afterQuit);
  // Once the loop has ended, what is posted is let go of at once, not kept for nobody.
  auto held = std::make_shared<int>(0);
  ui_->Post([held] {});
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(ui_->RunMessageLoop(), 5);
}

TEST_F(Win32ShellUiTest, TasksRunWhileABoxIsUpAndTheQuitEndsTheBox) {
  constexpr wchar_t kCaption[] = L"Lanternix box test";
  std::vector<std::string> events;
  ui_->Post([&] {
    ui_->Show(L"Could not accept a connection", kCaption);
    events.push_back("box gone");
  });
  std::thread other([&] {
    HWND box = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
      box = FindWindowW(L"#32770", kCaption);
      Sleep(20);
    }
    ui_->Post([&events, box] {
      events.push_back(IsWindow(box) ? "ran under the box" : "ran without the box");
    });
    ui_->PostQuit(3);
    // Only when the quit did not end the box: the test fails rather than waits for a reader.
    for (int i = 0; i < 500 && box != nullptr && IsWindow(box); ++i) Sleep(20);
    if (box != nullptr && IsWindow(box)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  const int exitCode = ui_->RunMessageLoop();
  other.join();
  EXPECT_EQ(exitCode, 3);
  EXPECT_THAT(events, ElementsAre("ran under the box", "box gone"));
}

TEST_F(Win32ShellUiTest, TheIconIsAddedChangedAndRemovedInThatOrderOnly) {
  const struct {
    IconOperation operation;
    int image;
    IconResult result;
  } steps[] = {
      {IconOperation::kModify, IDI_CONNECTED, IconResult::kFailed},
      {IconOperation::kDelete, IDI_IDLE, IconResult::kFailed},
      {IconOperation::kAdd, 999, IconResult::kImageFailed},
      {IconOperation::kAdd, IDI_IDLE, IconResult::kDone},
      {IconOperation::kAdd, IDI_IDLE, IconResult::kFailed},
      {IconOperation::kModify, IDI_CONNECTED, IconResult::kDone},
      {IconOperation::kModify, 999, IconResult::kImageFailed},
      {IconOperation::kModify, IDI_IDLE, IconResult::kDone},
      {IconOperation::kDelete, 0, IconResult::kDone},
      {IconOperation::kDelete, 0, IconResult::kFailed},
      {IconOperation::kAdd, IDI_CONNECTED, IconResult::kDone},
  };
  int step = 0;
  for (const auto& [operation, image, result] : steps) {
    EXPECT_EQ(ui_->NotifyIcon(operation, image, L"Lanternix: test"), result) << "step " << step;
    ++step;
  }
}

// Where Wine's notification area (a window of its own, icons from its top left) shows its
// first icon, once it shows one; nullopt elsewhere: the taskbar of Windows keeps its icons
// in a corner of its own, and a click at a guess there would start something else.
std::optional<POINT> FirstIconPlace() {
  for (int i = 0; i < 100; ++i) {
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    RECT area{};
    if (tray != nullptr && IsWindowVisible(tray) && GetClientRect(tray, &area) &&
        area.right > 0 && area.bottom > 0) {
      const int middle = (GetSystemMetrics(SM_CXSMICON) + 4) / 2;
      POINT place{middle, middle};
      ClientToScreen(tray, &place);
      return place;
    }
    Sleep(20);
  }
  return std::nullopt;
}

TEST_F(Win32ShellUiTest, AClickOnTheIconWhereTheDesktopShowsItReachesTheShell) {
  ASSERT_EQ(ui_->NotifyIcon(IconOperation::kAdd, IDI_CONNECTED, L"test"), IconResult::kDone);
  const std::optional<POINT> place = FirstIconPlace();
  if (!place) GTEST_SKIP() << "only Wine's notification area shows where its icons are";
  bool activated = false;
  ui_->SetIconActivatedHandler([&] {
    activated = true;
    ui_->PostQuit(0);
  });
  // As a person's click: through the desktop's input to the notification area, which tells
  // the icon's window.
  SetCursorPos(place->x, place->y);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, clicks, sizeof clicks[0]), 2u);
  // Only when the click never comes: the test fails rather than waits for it.
  HANDLE looped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread bound([this, looped] {
    if (WaitForSingleObject(looped, 10000) == WAIT_TIMEOUT) ui_->PostQuit(1);
  });
  ui_->RunMessageLoop();
  SetEvent(looped);
  bound.join();
  CloseHandle(looped);
  EXPECT_TRUE(activated);
}

}  // namespace
}  // namespace lanternix
