/*
 * Gives the C++ code typed names, inside the namespace, for the numbers that the resource header
 * defines as macros. Dialog layouts pair the control ids with the fallback strings, and the same
 * ids later fetch what was typed into the fields. A number is changed in the resource header, so
 * that the resource scripts and this code stay in step.
 */
#pragma once
// The settings program's numbers for the C++ code: dialog templates, control ids and fallback
// strings, named after resources/settings/resource_ids.h (the one place that gives them numbers,
// shared with the resource scripts), and the bitmaps of the skin tables. Its window messages and
// timer ids are in the programs' shared table, common/base/window_messages.h.
#include "common/base/window_messages.h"
#include "resources/settings/resource_ids.h"

namespace vardel::settings {

// Dialog templates.
constexpr int kPageTemplate = BRENMOOR_IDD_PAGE;
constexpr int kMainTemplate = BRENMOOR_IDD_MAIN;
constexpr int kPasswordTemplate = BRENMOOR_IDD_PASSWORD;
constexpr int kProgressTemplate = BRENMOOR_IDD_PROGRESS;
constexpr int kHistoryTemplate = BRENMOOR_IDD_HISTORY;

// Main window controls.
constexpr int kIdPadlock = BRENMOOR_IDC_PADLOCK;
constexpr int kIdHistory = BRENMOOR_IDC_HISTORY;
constexpr int kIdSave = BRENMOOR_IDC_SAVE;
constexpr int kIdExit = BRENMOOR_IDC_EXIT;
constexpr int kIdVersion = BRENMOOR_IDC_VERSION;
constexpr int kIdClose = BRENMOOR_IDC_CLOSE;
constexpr int kIdMinimize = BRENMOOR_IDC_MINIMIZE;
constexpr int kIdHint = BRENMOOR_IDC_HINT;
constexpr int kIdLockModeCombo = BRENMOOR_IDC_LOCK_MODE_COMBO;
constexpr int kIdLockModeLabel = BRENMOOR_IDC_LOCK_MODE_LABEL;

// Page controls.
constexpr int kIdWeekdaySlider = BRENMOOR_IDC_WEEKDAY_SLIDER;
constexpr int kIdWeekendSlider = BRENMOOR_IDC_WEEKEND_SLIDER;
constexpr int kIdWeekdayStart = BRENMOOR_IDC_WEEKDAY_START;
constexpr int kIdWeekdayEnd = BRENMOOR_IDC_WEEKDAY_END;
constexpr int kIdWeekendStart = BRENMOOR_IDC_WEEKEND_START;
constexpr int kIdWeekendEnd = BRENMOOR_IDC_WEEKEND_END;
constexpr int kIdWeekdayMinLabel = BRENMOOR_IDC_WEEKDAY_MIN_LABEL;
constexpr int kIdWeekdayMaxLabel = BRENMOOR_IDC_WEEKDAY_MAX_LABEL;
constexpr int kIdWeekendMinLabel = BRENMOOR_IDC_WEEKEND_MIN_LABEL;
constexpr int kIdWeekendMaxLabel = BRENMOOR_IDC_WEEKEND_MAX_LABEL;
constexpr int kIdWeekdayValue = BRENMOOR_IDC_WEEKDAY_VALUE;
constexpr int kIdWeekendValue = BRENMOOR_IDC_WEEKEND_VALUE;
constexpr int kIdWeekdayAllowed = BRENMOOR_IDC_WEEKDAY_ALLOWED;
constexpr int kIdWeekendAllowed = BRENMOOR_IDC_WEEKEND_ALLOWED;
constexpr int kIdWeekdayNonUse = BRENMOOR_IDC_WEEKDAY_NON_USE;
constexpr int kIdWeekendNonUse = BRENMOOR_IDC_WEEKEND_NON_USE;
constexpr int kIdWeekdayTitle = BRENMOOR_IDC_WEEKDAY_TITLE;
constexpr int kIdWeekendTitle = BRENMOOR_IDC_WEEKEND_TITLE;
constexpr int kIdWeekdayTilde = BRENMOOR_IDC_WEEKDAY_TILDE;
constexpr int kIdWeekendTilde = BRENMOOR_IDC_WEEKEND_TILDE;
constexpr int kIdWeekSwitchCaption = BRENMOOR_IDC_WEEK_SWITCH_CAPTION;
constexpr int kIdWeekdayIcon = BRENMOOR_IDC_WEEKDAY_ICON;
constexpr int kIdWeekendIcon = BRENMOOR_IDC_WEEKEND_ICON;
constexpr int kIdWeekSwitch = BRENMOOR_IDC_WEEK_SWITCH;
constexpr int kIdWeekdaySwitch = BRENMOOR_IDC_WEEKDAY_SWITCH;
constexpr int kIdWeekendSwitch = BRENMOOR_IDC_WEEKEND_SWITCH;

// Usage history controls.
constexpr int kIdHistoryRange14 = BRENMOOR_IDC_HISTORY_RANGE14;
constexpr int kIdHistoryRange30 = BRENMOOR_IDC_HISTORY_RANGE30;
constexpr int kIdHistoryChart = BRENMOOR_IDC_HISTORY_CHART;
constexpr int kIdHistoryDetail = BRENMOOR_IDC_HISTORY_DETAIL;
constexpr int kIdHistoryMessage = BRENMOOR_IDC_HISTORY_MESSAGE;
constexpr int kIdHistoryToday = BRENMOOR_IDC_HISTORY_TODAY;
constexpr int kIdHistorySessions = BRENMOOR_IDC_HISTORY_SESSIONS;
constexpr int kIdHistoryLegend = BRENMOOR_IDC_HISTORY_LEGEND;

// Password dialog controls.
constexpr int kIdPwCancel = BRENMOOR_IDC_PW_CANCEL;
constexpr int kIdPwOk = BRENMOOR_IDC_PW_OK;
// Listed by the enter and set layouts but not by the change layout, which the button leads to.
constexpr int kIdPwChange = BRENMOOR_IDC_PW_CHANGE;
// The password dialog's own Hint button; kIdHint above belongs to the main window.
constexpr int kIdPwHint = BRENMOOR_IDC_PW_HINT;
// Holds the password to check in the enter mode, the first password in the set mode and the new
// one in the change mode, so its meaning depends on the mode.
constexpr int kIdPwPassword = BRENMOOR_IDC_PW_PASSWORD;
// Exists only in the change layout; the password typed here is checked before the new one is
// looked at.
constexpr int kIdPwCurrent = BRENMOOR_IDC_PW_CURRENT;
constexpr int kIdPwConfirm = BRENMOOR_IDC_PW_CONFIRM;
// Serves both as the editable hint field of the set and change layouts and as the read-only field
// of the hint view, so the two must not be on the dialog together.
constexpr int kIdPwHintEdit = BRENMOOR_IDC_PW_HINT_EDIT;
constexpr int kIdPwCurrentLabel = BRENMOOR_IDC_PW_CURRENT_LABEL;
constexpr int kIdPwConfirmLabel = BRENMOOR_IDC_PW_CONFIRM_LABEL;
// Its text varies with the mode: kStrNewPassword in the change layout, kStrPassword in the enter
// and set layouts.
constexpr int kIdPwPasswordLabel = BRENMOOR_IDC_PW_PASSWORD_LABEL;
constexpr int kIdPwHintLabel = BRENMOOR_IDC_PW_HINT_LABEL;

// Progress dialog.
constexpr int kIdProgressBar = BRENMOOR_IDC_PROGRESS_BAR;
// Together with the step count this sets the length of a full run: 100 ticks of 100 ms, about 10
// seconds.
constexpr unsigned kProgressTickMilliseconds = 100;
// ServiceProgressModel's constructor has its own default of 100 steps, written separately. A
// change here has to be passed to it or made there too.
constexpr int kProgressSteps = 100;

// Fallback strings.
constexpr int kStrWeekdayTitle = BRENMOOR_IDS_WEEKDAY_TITLE;
constexpr int kStrWeekendTitle = BRENMOOR_IDS_WEEKEND_TITLE;
constexpr int kStrAllowedTime = BRENMOOR_IDS_ALLOWED_TIME;
constexpr int kStrNonUseTime = BRENMOOR_IDS_NON_USE_TIME;
constexpr int kStrWeekdayTip = BRENMOOR_IDS_WEEKDAY_TIP;
constexpr int kStrWeekendTip = BRENMOOR_IDS_WEEKEND_TIP;
constexpr int kStrDisable = BRENMOOR_IDS_DISABLE;
constexpr int kStrLockWarning = BRENMOOR_IDS_LOCK_WARNING;
constexpr int kStrUnlockWarning = BRENMOOR_IDS_UNLOCK_WARNING;
constexpr int kStrSave = BRENMOOR_IDS_SAVE;
constexpr int kStrExit = BRENMOOR_IDS_EXIT;
constexpr int kStrRangeMax = BRENMOOR_IDS_RANGE_MAX;
constexpr int kStrPassword = BRENMOOR_IDS_PASSWORD;
constexpr int kStrHint = BRENMOOR_IDS_HINT;
constexpr int kStrChange = BRENMOOR_IDS_CHANGE;
constexpr int kStrOk = BRENMOOR_IDS_OK;
constexpr int kStrCancel = BRENMOOR_IDS_CANCEL;
// Labels the hint in three places: the set layout, the change layout and the hint view.
constexpr int kStrPasswordHint = BRENMOOR_IDS_PASSWORD_HINT;
constexpr int kStrWeekday1Title = BRENMOOR_IDS_WEEKDAY1_TITLE;
constexpr int kStrWeekend1Title = BRENMOOR_IDS_WEEKEND1_TITLE;
constexpr int kStrHoursADay = BRENMOOR_IDS_HOURS_A_DAY;
constexpr int kStrMinutesADay = BRENMOOR_IDS_MINUTES_A_DAY;
// Shown after a new password has been stored, just before the dialog closes.
constexpr int kStrPasswordWarning = BRENMOOR_IDS_PASSWORD_WARNING;
constexpr int kStrSaveChange = BRENMOOR_IDS_SAVE_CHANGE;
// Used by the change mode when the two new entries differ; the set mode shows a system message for
// that instead.
constexpr int kStrNotMatch = BRENMOOR_IDS_NOT_MATCH;
// Used by the enter mode; a wrong current password in the change mode gets the system message for
// kRefusedWrongPassword.
constexpr int kStrPasswordIncorrect = BRENMOOR_IDS_PASSWORD_INCORRECT;
constexpr int kStrCurrentPassword = BRENMOOR_IDS_CURRENT_PASSWORD;
constexpr int kStrNewPassword = BRENMOOR_IDS_NEW_PASSWORD;
// Used by the set layout as well as the change layout, although the set mode has no earlier
// password.
constexpr int kStrConfirmNewPassword = BRENMOOR_IDS_CONFIRM_NEW_PASSWORD;
constexpr int kStrLockMode = BRENMOOR_IDS_LOCK_MODE;

// Process exit code after a failure while a window opens.
constexpr int kFatalExitCode = 3;

}  // namespace vardel::settings
