// The ids of the program's resources (lanternix.rc), for the resource compiler and the C++
// sources. They are those of the settings form's template (app/settings_template.h).
#pragma once

#define IDI_PROGRAM 111
#define IDI_IDLE 112
#define IDI_CONNECTED 113
#define IDD_SETTINGS 117
#define IDB_LOGO 120

#define IDC_SHUTDOWN 3
#define IDC_OK 2
#define IDC_SAVE 1000
#define IDC_LOG 1001
#define IDC_ENCODING 5003
#define IDC_SECURITY 5004
#define IDC_PASSWORD 5007
#define IDC_NAME 5008
#define IDC_FREQ 5009
#define IDC_DISPLAY 5010
#define IDC_NOTICE 5011
