#pragma once
// The allowed-time slider of the time-limits page: positions 0..16, where 0 is "no daily limit"
// and p >= 1 is an allowance of p x 30 minutes, with its value label in each language.
#include <cstdint>

#include "common/base/sys_time.h"
#include "common/base/text.h"
#include "common/policy/records.h"
#include "common/ui/text_service.h"

namespace vardel::settings {

constexpr int kSliderMin = 0;
constexpr int kSliderMax = policy::kAllowanceMaxMinutes / policy::kAllowanceStepMinutes;  // 16
constexpr int kSliderPageSize = 2;

// The position that shows a stored allowance. A limit that is off shows 0 ("Disable") whatever
// the minutes say, so the page never shows a limit that is not in force. A limit that is on
// never shows 0 (a save would then remove it): minutes between two positions go to the nearer
// one (the lower on a tie), and minutes below 30 or above 480 to the nearest end, 1 or 16.
int SliderPositionFromStored(VBool limitOn, int32_t minutes);

// What a position writes: the flag -1 and p x 30 minutes for 1..16; flag 0 and 0 minutes for 0
// or a position outside the range.
struct StoredAllowance {
  VBool limitOn = kVFalse;
  int32_t minutes = 0;
};
StoredAllowance StoredFromSliderPosition(int position);

// The value label of a position: the DISABLE text at 0, else the number ("30" at 1, "%0.1f"
// hours from 2) put into the MINUTES_A_DAY or HOURS_A_DAY text.
WString SliderValueLabel(int position, const ui::TextService& texts);

}  // namespace vardel::settings
