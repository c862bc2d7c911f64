#pragma once
// CTimeLimitsPage's logic: the session's values as the page shows and changes them, the one-shot
// change report and the locked and editable states. The Win32 page only shows what the model
// hands it and passes the user's changes in.
#include <cstdint>

#include "common/base/status.h"
#include "common/base/text.h"
#include "common/ui/text_service.h"
#include "settings/settings_session.h"

namespace vardel::settings {

enum class Slider { kWeekday = 0, kWeekend = 1 };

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
  explicit TimeLimitsPageModel(SettingsSession& session) : session_(session) {}

  // The program's texts (the value labels' words); the built-in ones until given.
  void SetTexts(const ui::TextService* texts) { texts_ = texts; }

  // Opening: the session's (a failure is fatal: the view shows it and the process ends with
  // kFatalExitCode; a record that could not be read is shown), then its values, locked.
  HResult Open(TimeLimitsPageView& view);

  // A slider's position changed (mouse, keyboard or wheel) or was set by the page: the value
  // label follows, and every change after the first one of the process is a user change.
  void OnSliderPosition(Slider slider, int position);
  void OnPickerChanged(int pickerId, const SysTime& time);
  void OnSwitchClicked(int switchId);  // 1117 week layout, 1118/1119 non-use windows

  void OnSaved() { changeReported_ = false; }      // WM_PAGE_SAVED
  void SetEditable(bool editable);                 // WM_PAGE_EDITABLE
  // After a change of the shared settings: value labels again, lock state and week variant.
  void Refresh();

  const PageValues& Values() const { return session_.values(); }
  int32_t accountId() const { return session_.accountId(); }
  bool locked() const { return locked_; }
  bool changeReported() const { return changeReported_; }
  WString ValueLabel(int position) const;

 private:
  void ReportChange();
  void UpdateLabel(Slider slider, int position);

  PageValues& values() { return session_.values(); }

  SettingsSession& session_;
  TimeLimitsPageView* view_ = nullptr;
  const ui::TextService* texts_ = nullptr;
  bool locked_ = true;
  bool changeReported_ = false;
  int lastSeen_[2] = {-1, -1};
};

}  // namespace vardel::settings
