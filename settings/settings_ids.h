#pragma once
// Numbers of the settings program: dialog templates, control ids, fallback strings, bitmaps and
// icons. The resource scripts under resources/settings/ use the same numbers. Its window messages
// and timer ids are in the programs' shared table, common/base/window_messages.h.
#include "common/base/window_messages.h"

namespace vardel::settings {

// Dialog templates.
constexpr int kPageTemplate = 101;
constexpr int kMainTemplate = 102;
constexpr int kPasswordTemplate = 129;
constexpr int kProgressTemplate = 151;

// Main window controls.
constexpr int kIdPadlock = 1002;
constexpr int kIdSave = 1003;
constexpr int kIdExit = 1004;
constexpr int kIdVersion = 1046;
constexpr int kIdClose = 1047;
constexpr int kIdMinimize = 1048;
constexpr int kIdHint = 1052;
constexpr int kIdLockModeCombo = 1113;
constexpr int kIdLockModeLabel = 1114;

// Page controls.
constexpr int kIdWeekdaySlider = 1000;
constexpr int kIdWeekendSlider = 1001;
constexpr int kIdWeekdayStart = 1026;
constexpr int kIdWeekdayEnd = 1027;
constexpr int kIdWeekendStart = 1028;
constexpr int kIdWeekendEnd = 1029;
constexpr int kIdWeekdayMinLabel = 1032;
constexpr int kIdWeekdayMaxLabel = 1033;
constexpr int kIdWeekendMinLabel = 1034;
constexpr int kIdWeekendMaxLabel = 1035;
constexpr int kIdWeekdayValue = 1036;
constexpr int kIdWeekendValue = 1037;
constexpr int kIdWeekdayAllowed = 1041;
constexpr int kIdWeekendAllowed = 1042;
constexpr int kIdWeekdayNonUse = 1044;
constexpr int kIdWeekendNonUse = 1045;
constexpr int kIdWeekdayTitle = 1054;
constexpr int kIdWeekendTitle = 1055;
constexpr int kIdWeekdayTilde = 1056;
constexpr int kIdWeekendTilde = 1057;
constexpr int kIdWeekSwitchCaption = 1112;
constexpr int kIdWeekdayIcon = 1115;
constexpr int kIdWeekendIcon = 1116;
constexpr int kIdWeekSwitch = 1117;
constexpr int kIdWeekdaySwitch = 1118;
constexpr int kIdWeekendSwitch = 1119;

// Password dialog controls.
constexpr int kIdPwCancel = 1010;
constexpr int kIdPwOk = 1011;
constexpr int kIdPwChange = 1012;
constexpr int kIdPwHint = 1013;
constexpr int kIdPwPassword = 1014;
constexpr int kIdPwCurrent = 1015;
constexpr int kIdPwConfirm = 1016;
constexpr int kIdPwHintEdit = 1017;
constexpr int kIdPwCurrentLabel = 1018;
constexpr int kIdPwConfirmLabel = 1019;
constexpr int kIdPwPasswordLabel = 1020;
constexpr int kIdPwHintLabel = 1021;

// Progress dialog.
constexpr int kIdProgressBar = 1051;
constexpr unsigned kProgressTickMilliseconds = 100;
constexpr int kProgressSteps = 100;

// Fallback strings.
constexpr int kStrWeekdayTitle = 1100;
constexpr int kStrWeekendTitle = 1101;
constexpr int kStrAllowedTime = 1102;
constexpr int kStrNonUseTime = 1103;
constexpr int kStrWeekdayTip = 1104;
constexpr int kStrWeekendTip = 1105;
constexpr int kStrDisable = 1106;
constexpr int kStrLockWarning = 1107;
constexpr int kStrUnlockWarning = 1108;
constexpr int kStrSave = 1109;
constexpr int kStrExit = 1110;
constexpr int kStrRangeMax = 1111;
constexpr int kStrPassword = 1113;
constexpr int kStrHint = 1114;
constexpr int kStrChange = 1115;
constexpr int kStrOk = 1116;
constexpr int kStrCancel = 1117;
constexpr int kStrPasswordHint = 1118;
constexpr int kStrWeekday1Title = 1119;
constexpr int kStrWeekend1Title = 1120;
constexpr int kStrHours = 1121;
constexpr int kStrMinutes = 1122;
constexpr int kStrADay = 1123;
constexpr int kStrPasswordWarning = 1127;
constexpr int kStrSaveChange = 1128;
constexpr int kStrNotMatch = 1129;
constexpr int kStrPasswordIncorrect = 1130;
constexpr int kStrCurrentPassword = 1131;
constexpr int kStrNewPassword = 1132;
constexpr int kStrConfirmNewPassword = 1133;
constexpr int kStrLockMode = 1135;

// Process exit code after a failure while a window opens.
constexpr int kFatalExitCode = 3;

}  // namespace vardel::settings
