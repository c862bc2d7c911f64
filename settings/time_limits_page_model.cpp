#include "settings/time_limits_page_model.h"

#include "settings/settings_ids.h"
#include "settings/slider_scale.h"

namespace vardel::settings {

PageValues ValuesFromRecord(const policy::AccountRecord& r, int32_t weekLayout) {
  PageValues v;
  v.weekdayPosition = SliderPositionFromStored(r.weekdayLimitOn, r.weekdayMinutes);
  v.weekendPosition = SliderPositionFromStored(r.weekendLimitOn, r.weekendMinutes);
  v.weekdayNonUseOn = IsVTrue(r.weekdayNonUseOn);
  v.weekendNonUseOn = IsVTrue(r.weekendNonUseOn);
  v.weekdayStart = r.weekdayNonUseStart;
  v.weekdayEnd = r.weekdayNonUseEnd;
  v.weekendStart = r.weekendNonUseStart;
  v.weekendEnd = r.weekendNonUseEnd;
  v.weekLayout = weekLayout;
  v.lockMode = r.lockMode > 2 ? policy::kLockShutdown : r.lockMode;
  return v;
}

policy::AccountRecord RecordFromValues(const PageValues& v, int32_t accountId,
                                       const WString& computerName,
                                       const policy::ExtraTimeRecord& storedExtraTime) {
  policy::AccountRecord r;
  r.accountId = accountId;
  r.lockMode = v.lockMode;
  r.computerName = computerName;
  const StoredAllowance weekday = StoredFromSliderPosition(v.weekdayPosition);
  const StoredAllowance weekend = StoredFromSliderPosition(v.weekendPosition);
  r.weekdayLimitOn = weekday.limitOn;
  r.weekdayMinutes = weekday.minutes;
  r.weekendLimitOn = weekend.limitOn;
  r.weekendMinutes = weekend.minutes;
  r.weekdayNonUseOn = ToVBool(v.weekdayNonUseOn);
  r.weekdayNonUseStart = v.weekdayStart;
  r.weekdayNonUseEnd = v.weekdayEnd;
  r.weekendNonUseOn = ToVBool(v.weekendNonUseOn);
  r.weekendNonUseStart = v.weekendStart;
  r.weekendNonUseEnd = v.weekendEnd;
  r.extraTime = storedExtraTime;
  return r;
}

WeekVariant WeekVariantFor(int32_t weekLayout) {
  if (weekLayout == 1) {
    return {u"WEEKDAY1_TITLE", kStrWeekday1Title, u"WEEKEND1_TITLE", kStrWeekend1Title,
            BRENMOOR_IDB_TITLE_WEEKDAY1, BRENMOOR_IDB_TITLE_WEEKEND1};
  }
  return {u"WEEKDAY_TITLE", kStrWeekdayTitle, u"WEEKEND_TITLE", kStrWeekendTitle,
          BRENMOOR_IDB_TITLE_WEEKDAY, BRENMOOR_IDB_TITLE_WEEKEND};
}

TimeLimitsPageModel::TimeLimitsPageModel(Clock& clock, Machine& machine,
                                         policy::ComponentFactory& factory)
    : clock_(clock),
      machine_(machine),
      factory_(factory),
      client_(clock, machine, policy::ClientVariant::SettingsPage()) {}

void TimeLimitsPageModel::SetLanguage(const ui::CLanguageFile* language, ui::StringTable* strings,
                                      const WString& languageCode) {
  language_ = language;
  strings_ = strings;
  languageCode_ = languageCode;
}

WString TimeLimitsPageModel::ValueLabel(int position) const {
  static const ui::CLanguageFile kEmpty;
  return SliderValueLabel(position, languageCode_, language_ ? *language_ : kEmpty, strings_);
}

HResult TimeLimitsPageModel::Open(TimeLimitsPageView& view) {
  view_ = &view;
  locked_ = true;
  changeReported_ = false;
  values_ = ValuesFromRecord(policy::DefaultAccountRecord(clock_.LocalNow(), WString()), 0);
  HResult hr = client_.Create(factory_);
  if (Failed(hr)) return hr;
  int32_t id = 0;
  hr = client_.FindOrClaimThisComputer(&id);  // a failed claim leaves 0 and is not reported
  if (Failed(hr)) return hr;

  if (id >= 1) {
    policy::AccountRecord record;
    hr = client_.GetAccount(id, &record);
    if (Failed(hr)) {
      loadFailure_ = hr;
      view.ShowError(hr);
    } else {
      int32_t layout = 0;
      if (Failed(client_.GetWeekLayout(&layout))) layout = 0;
      values_ = ValuesFromRecord(record, layout == 1 ? 1 : 0);
    }
  }
  view.ShowValues(values_);
  UpdateLabel(Slider::kWeekday, values_.weekdayPosition);
  UpdateLabel(Slider::kWeekend, values_.weekendPosition);
  view.ApplyLock(true, values_);
  return kSOk;
}

void TimeLimitsPageModel::ReportChange() {
  if (changeReported_) return;
  changeReported_ = true;
  if (view_) view_->PostModified();
}

void TimeLimitsPageModel::UpdateLabel(Slider slider, int position) {
  int& last = lastSeen_[static_cast<int>(slider)];
  if (position == last) return;
  if (view_) view_->SetValueLabel(slider, ValueLabel(position));
  const bool first = last == -1;
  last = position;
  if (!first) ReportChange();
}

void TimeLimitsPageModel::OnSliderPosition(Slider slider, int position) {
  (slider == Slider::kWeekday ? values_.weekdayPosition : values_.weekendPosition) = position;
  UpdateLabel(slider, position);
}

void TimeLimitsPageModel::OnPickerChanged(int pickerId, const SysTime& time) {
  switch (pickerId) {
    case kIdWeekdayStart: values_.weekdayStart = time; break;
    case kIdWeekdayEnd: values_.weekdayEnd = time; break;
    case kIdWeekendStart: values_.weekendStart = time; break;
    case kIdWeekendEnd: values_.weekendEnd = time; break;
    default: return;
  }
  ReportChange();
}

void TimeLimitsPageModel::OnSwitchClicked(int switchId) {
  switch (switchId) {
    case kIdWeekdaySwitch: values_.weekdayNonUseOn = !values_.weekdayNonUseOn; break;
    case kIdWeekendSwitch: values_.weekendNonUseOn = !values_.weekendNonUseOn; break;
    case kIdWeekSwitch: values_.weekLayout = values_.weekLayout == 1 ? 0 : 1; break;
    default: return;
  }
  if (view_) {
    view_->ShowValues(values_);
    view_->ApplyLock(locked_, values_);
  }
  ReportChange();
}

void TimeLimitsPageModel::SetEditable(bool editable) {
  locked_ = !editable;
  if (view_) view_->ApplyLock(locked_, values_);
}

HResult TimeLimitsPageModel::Save() {
  WString name;
  if (!machine_.ComputerName(&name)) {
    // A failure without an error number must not read as success.
    const HResult hr = HResultFromWin32(machine_.LastError());
    return Failed(hr) ? hr : kEFail;
  }
  int32_t id = client_.accountId();
  if (id < 1) {
    // Only a find: claiming account 1 is Open's, and a save does not try it again.
    const HResult hr = client_.FindThisComputer(&id);
    if (Failed(hr)) return hr;
    client_.setAccountId(id);
  }
  if (id < 1 || name.empty()) return kEInvalidArg;
  // The values on screen are not this account's: writing them would replace its settings.
  if (Failed(loadFailure_)) return loadFailure_;
  policy::AccountRecord stored;
  HResult hr = client_.GetAccount(id, &stored);
  if (Failed(hr)) return hr;
  hr = client_.UpdateAccount(id, RecordFromValues(values_, id, name, stored.extraTime));
  if (Failed(hr)) return hr;
  hr = client_.SetWeekLayout(values_.weekLayout);
  if (Failed(hr)) return hr;
  SetEditable(false);
  return hr;
}

void TimeLimitsPageModel::Refresh() {
  if (!view_) return;
  view_->SetValueLabel(Slider::kWeekday, ValueLabel(values_.weekdayPosition));
  view_->SetValueLabel(Slider::kWeekend, ValueLabel(values_.weekendPosition));
  view_->ShowValues(values_);
  view_->ApplyLock(locked_, values_);
}

}  // namespace vardel::settings
