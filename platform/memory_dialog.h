#pragma once
// A dialog with no window: its controls hold their texts, lists and check marks in memory.
// It is the settings form of the command line and of a machine with no display.
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace lanternix::platform {

class MemoryDialog : public Dialog {
 public:
  // onShow runs on Show.
  explicit MemoryDialog(const DialogTemplate& dialogTemplate, std::function<void()> onShow = {});

  std::wstring GetText(int id, std::size_t maxChars) override;
  void SetText(int id, std::wstring_view text) override;
  void AddString(int id, std::wstring_view text) override;
  int GetSelection(int id) override;
  void SetSelection(int id, int index) override;
  void SetCheck(int id, bool checked) override;
  void Show() override;
  void Hide() override {}

  // The check mark of a check box (GetCheck).
  bool Checked(int id) const;

 private:
  struct Control {
    ControlKind kind = ControlKind::kLabel;
    std::wstring text;
    std::vector<std::wstring> items;
    int selection = kNoSelection;
    bool checked = false;
  };
  Control* Find(int id);

  std::map<int, Control> controls_;
  std::function<void()> onShow_;
};

}  // namespace lanternix::platform
