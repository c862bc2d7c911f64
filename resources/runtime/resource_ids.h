// Wickmere's resource ids. Included by its .rc files and by the C++ code, so plain #defines only
// (the resource compiler reads no C++). Each program's numbers differ and the shared message
// dialog's profiles see both programs' tables, hence the program's name in every name.
// The bitmap and icon numbers are also those of resources/bitmaps.table, which draws them.
#ifndef VARDEL_RESOURCES_RUNTIME_RESOURCE_IDS_H
#define VARDEL_RESOURCES_RUNTIME_RESOURCE_IDS_H

// Dialog templates: the unlock and extra-time dialog, the wrong-time dialog, the hidden main
// window.
#define WICKMERE_IDD_PASSWORD 131
#define WICKMERE_IDD_PASSWORD_EX 103
#define WICKMERE_IDD_MAIN 102

// Controls of both lock-screen templates.
#define WICKMERE_IDC_PASSWORD 1000
#define WICKMERE_IDC_EXTRA_TIME_LIST 1002
#define WICKMERE_IDC_PASSWORD_CAPTION 1003
#define WICKMERE_IDC_EXTRA_TIME_CAPTION 1004
#define WICKMERE_IDC_FIRST_BUTTON 1005
#define WICKMERE_IDC_SECOND_BUTTON 1006
#define WICKMERE_IDC_COUNTDOWN_CAPTION 1012
#define WICKMERE_IDC_VERSION_LABEL 1015
#define WICKMERE_IDC_COUNTDOWN 1016
#define WICKMERE_IDC_WARNING_MESSAGE 1052
#define WICKMERE_IDC_WARNING_TITLE 1053

// Strings: the fallbacks of the language-file keys.
#define WICKMERE_IDS_PASSWORD 1100
#define WICKMERE_IDS_EXTRA_TIME 1101
#define WICKMERE_IDS_TIME_REMAINING 1102
#define WICKMERE_IDS_SAVE 1103
#define WICKMERE_IDS_CANCEL 1104
#define WICKMERE_IDS_SHUTDOWN 1105
#define WICKMERE_IDS_OK 1106
#define WICKMERE_IDS_TIME_15_MINUTES 1107
#define WICKMERE_IDS_TIME_30_MINUTES 1108
#define WICKMERE_IDS_TIME_1_HOUR 1109
#define WICKMERE_IDS_TIME_1_5_HOURS 1110
#define WICKMERE_IDS_TIME_2_HOURS 1111
#define WICKMERE_IDS_TIME_2_5_HOURS 1112
#define WICKMERE_IDS_TIME_3_HOURS 1113
#define WICKMERE_IDS_REST_OF_THE_DAY 1114
#define WICKMERE_IDS_SYSTEM_TIME_ERROR 1115
#define WICKMERE_IDS_WARNING 1116
// The notification-area tooltip (no language-file key: string resources only).
#define WICKMERE_IDS_TIME_LEFT_TODAY 1117
#define WICKMERE_IDS_NO_LIMIT_TODAY 1118

// Bitmaps, per theme colour blue, orange, green, red where there are four.
#define WICKMERE_IDB_LOCK_BACKGROUND 173
#define WICKMERE_IDB_HOVER_BLUE 151
#define WICKMERE_IDB_HOVER_ORANGE 153
#define WICKMERE_IDB_HOVER_GREEN 152
#define WICKMERE_IDB_HOVER_RED 167
#define WICKMERE_IDB_FACE_DARK 154
#define WICKMERE_IDB_FACE_LIGHT 172
#define WICKMERE_IDB_MESSAGE_BLUE 164
#define WICKMERE_IDB_MESSAGE_ORANGE 166
#define WICKMERE_IDB_MESSAGE_GREEN 165
#define WICKMERE_IDB_MESSAGE_RED 171
#define WICKMERE_IDI_APP 148
// The hidden main window's background; the icon in the other theme colours (148 is blue).
#define WICKMERE_IDB_MAIN_BACKGROUND 132
#define WICKMERE_IDI_APP_ORANGE 149
#define WICKMERE_IDI_APP_GREEN 150
#define WICKMERE_IDI_APP_RED 155

#endif
