/*
 * Lays out the settings form as a fixed list of controls, in form order, each with its id, kind,
 * caption and a box in dialog units. SettingsDialogTemplate wraps that list in one template
 * together with the form's size and hands out the same instance on every call. The ids are the
 * ones the settings table and the shell use to fill and read the form.
 */
#include "app/settings_template.h"

#include <array>

namespace lanternix::app {

namespace {

using platform::ControlKind;
using platform::DialogControl;

// In the order of the form, top to bottom and left to right; positions in dialog units.
constexpr std::array kControls = {
    DialogControl{kBitmapLogo, ControlKind::kBitmap, L"", 0, 0, 99, 30, kBitmapLogo},
    DialogControl{0, ControlKind::kLabel, L"Name:", 3, 41, 22, 8},
    DialogControl{kIdName, ControlKind::kEdit, L"", 30, 40, 40, 13},
    DialogControl{0, ControlKind::kLabel, L"Display:", 74, 41, 26, 8},
    DialogControl{kIdDisplay, ControlKind::kEdit, L"", 103, 40, 18, 13},
    DialogControl{0, ControlKind::kLabel, L"Encoding:", 3, 55, 32, 8},
    DialogControl{kIdEncoding, ControlKind::kDropDownList, L"", 35, 54, 35, 53},
    DialogControl{0, ControlKind::kLabel, L"Security:", 74, 56, 28, 8},
    DialogControl{kIdSecurity, ControlKind::kDropDownList, L"", 103, 54, 31, 53},
    DialogControl{0, ControlKind::kLabel, L"Pwd:", 3, 70, 17, 8},
    DialogControl{kIdPassword, ControlKind::kEdit, L"", 35, 68, 34, 13},
    DialogControl{0, ControlKind::kLabel, L"Freq:", 74, 70, 19, 8},
    DialogControl{kIdFreq, ControlKind::kEdit, L"", 103, 68, 32, 13},
    DialogControl{kIdShutdown, ControlKind::kDefaultPushButton, L"Shutdown", 1, 86, 42, 14},
    DialogControl{kIdLog, ControlKind::kCheckBox, L"log", 49, 89, 25, 10},
    DialogControl{kIdSave, ControlKind::kDefaultPushButton, L"Save", 81, 86, 26, 14},
    DialogControl{kIdOk, ControlKind::kPushButton, L"OK", 110, 86, 25, 14},
    DialogControl{kIdNotice, ControlKind::kLabel, L"", 3, 104, 140, 46},
};

}  // namespace

const platform::DialogTemplate& SettingsDialogTemplate() {
  // A function-local static is built on the first call, and C++ makes that step thread-safe; it
  // lives until the program ends, so the returned reference never dangles.
  static const platform::DialogTemplate dialogTemplate{146, 153, kControls};
  return dialogTemplate;
}

}  // namespace lanternix::app
