/*
 * Drives a hidden modeless dialog, built from a program resource, through the Dialog interface.
 * The constructor records each template control's id and kind. Create builds the window, stores
 * the object in DWLP_USER on WM_INITDIALOG, and refuses a resource lacking any recorded id.
 * Accessors go through Control, which yields a window only when the id's recorded kind fits the
 * call, so text calls never touch a combo box and list calls never touch an edit. Clicks on
 * template buttons reach the command handler.
 */
#include "platform/win32/win32_dialog.h"

#include <string>

namespace lanternix::platform {

namespace {

// The kinds each group of calls accepts: texts for GetText and SetText, lists for the combo box
// calls, clickables for commands.
constexpr std::initializer_list<ControlKind> kTexts = {ControlKind::kEdit, ControlKind::kLabel};
constexpr std::initializer_list<ControlKind> kLists = {ControlKind::kDropDownList};
constexpr std::initializer_list<ControlKind> kClickables = {
    ControlKind::kPushButton, ControlKind::kDefaultPushButton, ControlKind::kCheckBox};

}  // namespace

Win32Dialog::Win32Dialog(const DialogTemplate& dialogTemplate, DialogCommandHandler onCommand)
    : onCommand_(std::move(onCommand)) {
  for (const DialogControl& control : dialogTemplate.controls) {
    // Controls of id 0 are not recorded, so no call or command can address them.
    if (control.id != 0) kinds_.emplace(control.id, control.kind);
  }
}

std::unique_ptr<Win32Dialog> Win32Dialog::Create(HINSTANCE instance, int dialogResource,
                                                 const DialogTemplate& dialogTemplate,
                                                 DialogCommandHandler onCommand) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Win32Dialog> dialog(new Win32Dialog(dialogTemplate, std::move(onCommand)));
  dialog->window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(dialogResource), nullptr,
                                       &Win32Dialog::Procedure,
                                       reinterpret_cast<LPARAM>(dialog.get()));
  if (dialog->window_ == nullptr) return nullptr;
  // A resource that does not match the template would leave the form half working.
  for (const auto& [id, kind] : dialog->kinds_) {
    // Returning null destroys the object, whose destructor clears DWLP_USER and destroys the
    // half-checked window.
    if (GetDlgItem(dialog->window_, id) == nullptr) return nullptr;
  }
  return dialog;
}

Win32Dialog::~Win32Dialog() {
  if (window_ == nullptr) return;
  SetWindowLongPtrW(window_, DWLP_USER, 0);
  DestroyWindow(window_);
}

HWND Win32Dialog::Control(int id, std::initializer_list<ControlKind> kinds) const {
  const auto found = kinds_.find(id);
  if (found == kinds_.end()) return nullptr;
  for (ControlKind kind : kinds) {
    if (kind == found->second) return GetDlgItem(window_, id);
  }
  return nullptr;
}

std::wstring Win32Dialog::GetText(int id, std::size_t maxChars) {
  HWND control = Control(id, kTexts);
  if (control == nullptr || maxChars == 0) return {};
  // One character more than maxChars leaves room for the terminator, so up to maxChars characters
  // come back. For example, maxChars 3 on "abcdef" gives "abc".
  std::wstring text(maxChars + 1, L'\0');
  const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  // A zero result, from an error or an empty control, gives an empty string.
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

void Win32Dialog::SetText(int id, std::wstring_view text) {
  if (HWND control = Control(id, kTexts)) SetWindowTextW(control, std::wstring(text).c_str());
}

void Win32Dialog::AddString(int id, std::wstring_view text) {
  if (HWND control = Control(id, kLists)) {
    // CB_ADDSTRING needs a null-terminated string, which a string_view does not promise.
    const std::wstring terminated(text);
    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(terminated.c_str()));
  }
}

int Win32Dialog::GetSelection(int id) {
  HWND control = Control(id, kLists);
  if (control == nullptr) return kNoSelection;
  const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
  return selected == CB_ERR ? kNoSelection : static_cast<int>(selected);
}

void Win32Dialog::SetSelection(int id, int index) {
  HWND control = Control(id, kLists);
  if (control == nullptr) return;
  const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
  // An index out of range becomes -1, which clears the selection rather than leaving the old one.
  if (index < 0 || index >= count) index = -1;
  SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32Dialog::SetCheck(int id, bool checked) {
  if (HWND control = Control(id, {ControlKind::kCheckBox})) {
    SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void Win32Dialog::Show() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
}

void Win32Dialog::Hide() { ShowWindow(window_, SW_HIDE); }

void Win32Dialog::OnCommand(int id, int notification) {
  if (notification == BN_CLICKED && Control(id, kClickables) != nullptr && onCommand_) {
    onCommand_(id);
  }
}

INT_PTR CALLBACK Win32Dialog::Procedure(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the object pointer given to CreateDialogParamW. Returning TRUE lets the dialog
    // manager set the default focus.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  // FALSE hands every other message, and any before WM_INITDIALOG, to the dialog manager.
  if (self == nullptr || message != WM_COMMAND) return FALSE;
  // Escape and closing come as the command of id 2, the form's OK; Enter as the last bold
  // button's, Save.
  self->OnCommand(LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}

}  // namespace lanternix::platform
