#pragma once
// Dialogs built from a template of controls, and the operations on a created dialog's
// controls by their ids.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lanternix::platform {

enum class ControlKind {
  kBitmap,         // text empty; resource names the picture
  kLabel,          // static text
  kEdit,           // one line, bordered, text shown in clear
  kDropDownList,   // unsorted list of texts, one of them selected or none
  kPushButton,
  kDefaultPushButton,  // bold-bordered
  kCheckBox,       // checks and unchecks itself when clicked
};

// Positions and sizes are in dialog units: a quarter of the font's average character width
// across, an eighth of its height down.
struct DialogControl {
  int id = 0;  // 0 for controls nobody addresses
  ControlKind kind = ControlKind::kLabel;
  std::wstring_view text;
  int x = 0, y = 0, width = 0, height = 0;
  int resource = 0;  // the picture of a kBitmap
};

struct DialogTemplate {
  int width = 0, height = 0;
  std::span<const DialogControl> controls;
};

inline constexpr int kNoSelection = -1;
// The standard id of a dialog's OK button.
inline constexpr int kIdOk = 2;

// A created dialog. Controls are addressed by id; an id the template does not have is ignored.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // At most maxChars characters of an edit's text (GetWindowText with that limit).
  virtual std::wstring GetText(int id, std::size_t maxChars) = 0;
  virtual void SetText(int id, std::wstring_view text) = 0;
  // Appends a text to a list.
  virtual void AddString(int id, std::wstring_view text) = 0;
  // The selected index of a list, or kNoSelection.
  virtual int GetSelection(int id) = 0;
  // Selects an index of a list; kNoSelection or an index past the end selects nothing.
  virtual void SetSelection(int id, int index) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  // Shows the dialog, draws it and brings it to the foreground.
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// Called on the GUI thread with the id of the button or check box that was clicked.
using DialogCommandHandler = std::function<void(int id)>;

}  // namespace lanternix::platform
