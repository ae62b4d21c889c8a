#pragma once
// A settings form made by the dialog manager from a dialog resource of the program, its
// controls addressed by the ids of the template it stands for.
#include <map>
#include <memory>

#include "platform/dialog.h"
#include "platform/win32/windows_api.h"

namespace lanternix::platform {

class Win32Dialog : public Dialog {
 public:
  // GUI thread: the hidden dialog of resource dialogResource; null when it cannot be created
  // or lacks a control the template addresses.
  static std::unique_ptr<Win32Dialog> Create(HINSTANCE instance, int dialogResource,
                                             const DialogTemplate& dialogTemplate,
                                             DialogCommandHandler onCommand);
  ~Win32Dialog() override;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  std::wstring GetText(int id, std::size_t maxChars) override;
  void SetText(int id, std::wstring_view text) override;
  void AddString(int id, std::wstring_view text) override;
  int GetSelection(int id) override;
  void SetSelection(int id, int index) override;
  void SetCheck(int id, bool checked) override;
  void Show() override;
  void Hide() override;

  HWND Handle() const { return window_; }

 private:
  Win32Dialog(const DialogTemplate& dialogTemplate, DialogCommandHandler onCommand);
  // The control of that id when the template has it as one of those kinds; else null.
  HWND Control(int id, std::initializer_list<ControlKind> kinds) const;
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The click of a button or check box of the template, else nothing.
  void OnCommand(int id, int notification);

  std::map<int, ControlKind> kinds_;
  DialogCommandHandler onCommand_;
  HWND window_ = nullptr;
};

}  // namespace lanternix::platform
