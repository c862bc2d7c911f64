#pragma once
// CTimeLimitsPage's logic: the values the page shows for the account record, the one-shot change
// report, the locked and editable states and the save record. The Win32 page only shows what the
// model hands it and passes the user's changes in.
#include <cstdint>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/base/text.h"
#include "common/policy/policy_client.h"
#include "common/ui/language_file.h"

namespace vardel::settings {

enum class Slider { kWeekday = 0, kWeekend = 1 };

// What the page shows and a save writes.
struct PageValues {
  int weekdayPosition = 0;
  int weekendPosition = 0;
  bool weekdayNonUseOn = false;
  bool weekendNonUseOn = false;
  SysTime weekdayStart, weekdayEnd, weekendStart, weekendEnd;
  int32_t weekLayout = 0;  // 1: weekdays Sunday to Thursday
  int32_t lockMode = policy::kLockShutdown;

  friend bool operator==(const PageValues& a, const PageValues& b) {
    return a.weekdayPosition == b.weekdayPosition && a.weekendPosition == b.weekendPosition &&
           a.weekdayNonUseOn == b.weekdayNonUseOn && a.weekendNonUseOn == b.weekendNonUseOn &&
           a.weekdayStart == b.weekdayStart && a.weekdayEnd == b.weekdayEnd &&
           a.weekendStart == b.weekendStart && a.weekendEnd == b.weekendEnd &&
           a.weekLayout == b.weekLayout && a.lockMode == b.lockMode;
  }
};

// The values shown for a stored record: sliders by SliderPositionFromStored, a switch on only for
// -1, the window times as stored, a lock mode above 2 as 0.
PageValues ValuesFromRecord(const policy::AccountRecord& record, int32_t weekLayout);

// The record a save writes: the page's values, the account id and computer name, two empty
// texts and the extra-time tail exactly as it was stored. Window times are written as they are,
// also across midnight or with equal ends, and also while their switch is off.
policy::AccountRecord RecordFromValues(const PageValues& values, int32_t accountId,
                                       const WString& computerName,
                                       const policy::ExtraTimeRecord& storedExtraTime);

// Title texts and icons of the week variant.
struct WeekVariant {
  const char16_t* weekdayKey;
  int weekdayFallback;
  const char16_t* weekendKey;
  int weekendFallback;
  int weekdayIcon;
  int weekendIcon;
};
WeekVariant WeekVariantFor(int32_t weekLayout);

// What the model asks of the page window.
class TimeLimitsPageView {
 public:
  virtual ~TimeLimitsPageView() = default;
  // Sliders, switches, pickers and titles as the values say (without reporting back).
  virtual void ShowValues(const PageValues& values) = 0;
  virtual void SetValueLabel(Slider slider, const WString& text) = 0;
  // Enabled state and switch looks: everything locked, or editable with the pickers of a window
  // that is off kept disabled.
  virtual void ApplyLock(bool locked, const PageValues& values) = 0;
  virtual void PostModified() = 0;  // WM_PAGE_MODIFIED with 1 to the parent
  virtual void ShowError(HResult code) = 0;
};

class TimeLimitsPageModel {
 public:
  TimeLimitsPageModel(Clock& clock, Machine& machine, policy::ComponentFactory& factory);

  void SetLanguage(const ui::CLanguageFile* language, ui::StringTable* strings,
                   const WString& languageCode);

  // Opening: the component instance and this computer's account (a failure of either is fatal:
  // the view shows it and the process ends with kFatalExitCode), account 1 taken over when the
  // computer has none, then the stored values or, without an account, the defaults.
  HResult Open(TimeLimitsPageView& view);

  // A slider's position changed (mouse, keyboard or wheel) or was set by the page: the value
  // label follows, and every change after the first one of the process is a user change.
  void OnSliderPosition(Slider slider, int position);
  void OnPickerChanged(int pickerId, const SysTime& time);
  void OnSwitchClicked(int switchId);  // 1117 week layout, 1118/1119 non-use windows

  void OnSaved() { changeReported_ = false; }      // WM_PAGE_SAVED
  void SetEditable(bool editable);                 // WM_PAGE_EDITABLE
  HResult Save();                                  // WM_PAGE_SAVE
  // After a change of the shared settings: value labels again, lock state and week variant.
  void Refresh();

  const PageValues& Values() const { return values_; }
  int32_t lockMode() const { return values_.lockMode; }
  void setLockMode(int32_t mode) { values_.lockMode = mode; }
  int32_t accountId() const { return client_.accountId(); }
  bool locked() const { return locked_; }
  bool changeReported() const { return changeReported_; }
  WString ValueLabel(int position) const;

 private:
  void ReportChange();
  void UpdateLabel(Slider slider, int position);

  Clock& clock_;
  Machine& machine_;
  policy::ComponentFactory& factory_;
  policy::PolicyClient client_;
  TimeLimitsPageView* view_ = nullptr;
  const ui::CLanguageFile* language_ = nullptr;
  ui::StringTable* strings_ = nullptr;
  WString languageCode_;
  PageValues values_;
  bool locked_ = true;
  bool changeReported_ = false;
  // Set when the stored record could not be read at opening: the page shows values that are not
  // the account's, and a save would overwrite the account with them.
  HResult loadFailure_ = kSOk;
  int lastSeen_[2] = {-1, -1};
};

}  // namespace vardel::settings
