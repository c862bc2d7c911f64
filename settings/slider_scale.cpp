#include "settings/slider_scale.h"

#include <algorithm>
#include <cstdio>

#include "settings/settings_ids.h"

namespace vardel::settings {

int SliderPositionFromStored(VBool limitOn, int32_t minutes) {
  if (!IsVTrue(limitOn)) return 0;
  const int64_t step = policy::kAllowanceStepMinutes;
  // Nearest position, ties to the lower one: (m + step/2 - 1) / step for m >= 0.
  const int64_t m = std::max<int64_t>(minutes, 0);
  const int64_t nearest = (m + step / 2 - 1) / step;
  return static_cast<int>(std::clamp<int64_t>(nearest, 1, kSliderMax));
}

StoredAllowance StoredFromSliderPosition(int position) {
  if (position < 1 || position > kSliderMax) return {};
  return {kVTrue, position * policy::kAllowanceStepMinutes};
}

WString SliderValueLabel(int position, const ui::TextService& texts) {
  if (position <= 0 || position > kSliderMax) return texts.Text(u"DISABLE", kStrDisable);
  char number[32];
  if (position == 1) {
    std::snprintf(number, sizeof number, "%d", policy::kAllowanceStepMinutes);
  } else {
    std::snprintf(number, sizeof number, "%0.1f", position * 0.5);
  }
  // Each language places the number in its own words ("每天%1小時", "%1 hours a day").
  const WString text = position == 1 ? texts.Text(u"MINUTES_A_DAY", kStrMinutesADay)
                                     : texts.Text(u"HOURS_A_DAY", kStrHoursADay);
  return ui::FillPlaceholders(text, {FromUtf8(number)});
}

}  // namespace vardel::settings
