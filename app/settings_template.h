#pragma once
// The settings form (dialog template 117): its controls, their ids and the program's pictures.
#include "platform/dialog.h"

namespace lanternix::app {

// Control ids of the settings form.
inline constexpr int kIdShutdown = 3;
inline constexpr int kIdOk = platform::kIdOk;
inline constexpr int kIdSave = 1000;
inline constexpr int kIdLog = 1001;
inline constexpr int kIdEncoding = 5003;
inline constexpr int kIdSecurity = 5004;
inline constexpr int kIdPassword = 5007;
inline constexpr int kIdName = 5008;
inline constexpr int kIdFreq = 5009;
inline constexpr int kIdDisplay = 5010;
inline constexpr int kIdNotice = 5011;  // a few lines below the buttons

// Picture resources.
inline constexpr int kIconProgram = 111;
inline constexpr int kIconIdle = 112;
inline constexpr int kIconConnected = 113;
inline constexpr int kBitmapLogo = 120;

const platform::DialogTemplate& SettingsDialogTemplate();

}  // namespace lanternix::app
