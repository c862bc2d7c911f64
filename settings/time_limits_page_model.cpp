/*
 * Keeps the time-limits page and the session's values in step: user input is written straight into
 * the session, and labels, values and lock state go back to the view. Open comes first, as it
 * stores the view that the other methods skip while it is null. Changes are reported to the parent
 * once, until a save or a new Open arms the report again.
 */
#include "settings/time_limits_page_model.h"

#include "settings/settings_ids.h"
#include "settings/slider_scale.h"

namespace vardel::settings {

WeekVariant WeekVariantFor(int32_t weekLayout) {
  if (weekLayout == 1) {
    return {u"WEEKDAY1_TITLE", kStrWeekday1Title, u"WEEKEND1_TITLE", kStrWeekend1Title,
            BRENMOOR_IDB_TITLE_WEEKDAY1, BRENMOOR_IDB_TITLE_WEEKEND1};
  }
  return {u"WEEKDAY_TITLE", kStrWeekdayTitle, u"WEEKEND_TITLE", kStrWeekendTitle,
          BRENMOOR_IDB_TITLE_WEEKDAY, BRENMOOR_IDB_TITLE_WEEKEND};
}

WString TimeLimitsPageModel::ValueLabel(int position) const {
  static const ui::TextService kBuiltIn;
  return SliderValueLabel(position, texts_ ? *texts_ : kBuiltIn);
}

HResult TimeLimitsPageModel::Open(TimeLimitsPageView& view) {
  view_ = &view;
  locked_ = true;
  changeReported_ = false;
  HResult unreadRecord = kSOk;
  const HResult hr = session_.Open(&unreadRecord);
  if (Failed(hr)) return hr;
  // Not fatal: the page still opens, showing the defaults the session kept.
  if (Failed(unreadRecord)) view.ShowError(unreadRecord);
  view.ShowValues(values());
  UpdateLabel(Slider::kWeekday, values().weekdayPosition);
  UpdateLabel(Slider::kWeekend, values().weekendPosition);
  view.ApplyLock(true, values());
  return kSOk;
}

void TimeLimitsPageModel::ReportChange() {
  if (changeReported_) return;
  changeReported_ = true;
  if (view_) view_->PostModified();
}

void TimeLimitsPageModel::UpdateLabel(Slider slider, int position) {
  // Starts at -1, so the first position only fills the label. With 3 stored, Open sets the label
  // silently; a later move to 4 reports a change, and a repeated 4 does nothing.
  int& last = lastSeen_[static_cast<int>(slider)];
  if (position == last) return;
  if (view_) view_->SetValueLabel(slider, ValueLabel(position));
  const bool first = last == -1;
  last = position;
  if (!first) ReportChange();
}

void TimeLimitsPageModel::OnSliderPosition(Slider slider, int position) {
  (slider == Slider::kWeekday ? values().weekdayPosition : values().weekendPosition) = position;
  UpdateLabel(slider, position);
}

void TimeLimitsPageModel::OnPickerChanged(int pickerId, const SysTime& time) {
  switch (pickerId) {
    case kIdWeekdayStart: values().weekdayStart = time; break;
    case kIdWeekdayEnd: values().weekdayEnd = time; break;
    case kIdWeekendStart: values().weekendStart = time; break;
    case kIdWeekendEnd: values().weekendEnd = time; break;
    default: return;
  }
  ReportChange();
}

void TimeLimitsPageModel::OnSwitchClicked(int switchId) {
  switch (switchId) {
    case kIdWeekdaySwitch: values().weekdayNonUseOn = !values().weekdayNonUseOn; break;
    case kIdWeekendSwitch: values().weekendNonUseOn = !values().weekendNonUseOn; break;
    // Any layout other than 1 counts as 0 here, so a click turns it into 1.
    case kIdWeekSwitch: values().weekLayout = values().weekLayout == 1 ? 0 : 1; break;
    default: return;
  }
  if (view_) {
    view_->ShowValues(values());
    // A flipped non-use switch also decides whether its pickers are enabled, so the lock state is
    // applied again with the new values.
    view_->ApplyLock(locked_, values());
  }
  ReportChange();
}

void TimeLimitsPageModel::SetEditable(bool editable) {
  locked_ = !editable;
  if (view_) view_->ApplyLock(locked_, values());
}

void TimeLimitsPageModel::Refresh() {
  if (!view_) return;
  // Set directly, not through UpdateLabel, which would skip an unchanged position and leave the
  // old language's words, or report a change the user never made.
  view_->SetValueLabel(Slider::kWeekday, ValueLabel(values().weekdayPosition));
  view_->SetValueLabel(Slider::kWeekend, ValueLabel(values().weekendPosition));
  view_->ShowValues(values());
  view_->ApplyLock(locked_, values());
}

}  // namespace vardel::settings
