#pragma once
// The language-file keys of both programs and their string-resource fallbacks (0: none; the
// settings program's SHUTDOWN, MSG_INTERNET_OFF and the history window's keys fall back to
// built-in English texts instead).
namespace vardel::ui {

struct TextKey {
  const char16_t* key;
  int runtimeFallback;   // -1: the runtime does not use the key
  int settingsFallback;  // -1: the settings program does not use the key
};

inline constexpr TextKey kTextKeys[] = {
    {u"OK", 1106, 1116},
    {u"CANCEL", 1104, 1117},
    {u"SAVE", 1103, 1109},
    {u"SHUTDOWN", 1105, 0},
    {u"PASSWORD", 1100, 1113},
    {u"EXTRA_TIME", 1101, -1},
    {u"TIME_REMAINING", 1102, -1},
    {u"TIME_15_MINUTES", 1107, -1},
    {u"TIME_30_MINUTES", 1108, -1},
    {u"TIME_1_HOUR", 1109, -1},
    {u"TIME_1_5_HOURS", 1110, -1},
    {u"TIME_2_HOURS", 1111, -1},
    {u"TIME_2_5_HOURS", 1112, -1},
    {u"TIME_3_HOURS", 1113, -1},
    {u"REST_OF_THE_DAY", 1114, -1},
    {u"MSG_SYSTEM_TIME_ERROR", 1115, -1},
    {u"MSG_WARNING_TITLE", 1116, -1},
    {u"MSG_INTERNET_OFF", 0, 0},
    {u"CURRENT_PASSWORD", -1, 1131},
    {u"NEW_PASSWORD", -1, 1132},
    {u"CONFIRM_NEW_PASSWORD", -1, 1133},
    {u"PASSWORD_HINT", -1, 1118},
    {u"HINT", -1, 1114},
    {u"CHANGE", -1, 1115},
    {u"MSG_PASSWORD_WARNING", -1, 1127},
    {u"MSG_PASSWORD_INCORRECT", -1, 1130},
    {u"MSG_NOT_MATCH", -1, 1129},
    {u"LOCK_WARNING", -1, 1107},
    {u"UNLOCK_WARNING", -1, 1108},
    {u"EXIT", -1, 1110},
    {u"MSG_SAVE_CHANGE", -1, 1128},
    {u"MSG_LOCK_MODE", -1, 1135},
    {u"WEEKDAY_TITLE", -1, 1100},
    {u"WEEKEND_TITLE", -1, 1101},
    {u"WEEKDAY1_TITLE", -1, 1119},
    {u"WEEKEND1_TITLE", -1, 1120},
    {u"ALLOWED_TIME", -1, 1102},
    {u"NON_USE_TIME", -1, 1103},
    {u"WEEKDAY_SLIDER_TIP", -1, 1104},
    {u"WEEKEND_SLIDER_TIP", -1, 1105},
    {u"RANGE_MAX", -1, 1111},
    {u"DISABLE", -1, 1106},
    {u"HOURS_A_DAY", -1, 1121},    // the slider's value label: "%1 hours a day", %1 "2.0"
    {u"MINUTES_A_DAY", -1, 1122},  // and at its first step: "%1 minutes a day", %1 "30"
    {u"TIME_LEFT_TODAY", 1117, -1},  // the notification icon's tooltip; "%s": "1 h 05 min"
    {u"NO_LIMIT_TODAY", 1118, -1},
    // The usage history window (built-in English fallbacks; %1, %2 ... mark where values go).
    {u"HISTORY", -1, 0},
    {u"HISTORY_14_DAYS", -1, 0},
    {u"HISTORY_30_DAYS", -1, 0},
    {u"HISTORY_USED", -1, 0},
    {u"HISTORY_ALLOWANCE", -1, 0},
    {u"HISTORY_EXTRA", -1, 0},
    {u"HISTORY_CLOCK", -1, 0},
    {u"HISTORY_NO_ACCOUNT", -1, 0},
    {u"HISTORY_NO_USAGE", -1, 0},
    {u"HISTORY_READ_FAILED", -1, 0},
    {u"HISTORY_DAY_USED", -1, 0},
    {u"HISTORY_DAY_LIMIT", -1, 0},
    {u"HISTORY_DAY_NO_LIMIT", -1, 0},
    {u"HISTORY_DAY_EXTRA", -1, 0},
    {u"HISTORY_DAY_CLOCK", -1, 0},
    {u"HISTORY_TODAY", -1, 0},
    {u"HISTORY_SESSION", -1, 0},
    {u"HISTORY_SESSION_RUNNING", -1, 0},
    {u"HISTORY_NO_SESSIONS", -1, 0},
    {u"CLOSE", -1, 0},
    // What a screen reader calls the controls that show no text (built-in English fallbacks).
    {u"LOCK_SETTINGS", -1, 0},
    {u"UNLOCK_SETTINGS", -1, 0},
    {u"MINIMIZE", -1, 0},
    {u"NON_USE_START", -1, 0},
    {u"NON_USE_END", -1, 0},
};

// Built-in texts of the settings program where it has no string resource.
inline constexpr char16_t kBuiltInShutdown[] = u"Shutdown";
inline constexpr char16_t kBuiltInInternetOff[] = u"Internet Off";

}  // namespace vardel::ui
