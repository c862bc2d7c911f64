#pragma once
// CTimeLimitsPage (template 101): the child page of the main window on which the limits are set.
// TimeLimitsPageModel decides over the settings session's values; this view shows them, passes
// every change of a slider (mouse, keyboard or wheel), picker or switch to it, and follows the
// main window's notifications WM_PAGE_SAVED and WM_PAGE_EDITABLE.
#include <windows.h>

#include <memory>
#include <string>

#include "common/base/win32/raii.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "kit/win32/slider_control.h"
#include "settings/time_limits_page_model.h"
#include "settings/win32/password_dlg.h"

namespace vardel::settings::win {

// The seams of the settings program's windows: the clock, machine, component factory, texts and
// skin its entry made once (or a test's), and the module (null: this program's). The windows
// reach the component through the main window's SettingsSession, made from these.
using SettingsSeams = PasswordDlgSeams;

class CTimeLimitsPage : public kit::CDialogSK, private TimeLimitsPageView {
 public:
  CTimeLimitsPage(const SettingsSeams& seams, SettingsSession& session);
  ~CTimeLimitsPage() override;

  // A failure while opening (component, account lookup): the caller shows it and ends with 3.
  HResult FatalStatus() const { return fatal_; }
  const TimeLimitsPageModel& Model() const { return model_; }
  // The shared settings changed (the main window has loaded the texts and the skin again):
  // texts, colours and images again; values stay.
  void RefreshSettings();

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  // TimeLimitsPageView
  void ShowValues(const PageValues& values) override;
  void SetValueLabel(Slider slider, const WString& text) override;
  void ApplyLock(bool locked, const PageValues& values) override;
  void PostModified() override;
  void ShowError(HResult code) override;

  void ApplySkin();
  void ApplyTexts();
  void SetTitles(int32_t weekLayout);
  void SetSwitchLook(kit::CButtonST& button, bool editable, bool on);
  // Names, roles, states and values for screen readers, read from what the page shows.
  void DescribeControls();
  void SetText(int id, const char16_t* key, int fallback, bool colon);
  WString Text(const char16_t* key, int fallback);

  SettingsSeams seams_;
  TimeLimitsPageModel model_;
  HResult fatal_ = kSOk;
  int32_t shownWeekLayout_ = -1;
  std::wstring pickerFormat_;  // the pickers' time format (empty: the picker's own)

  kit::CMySliderControl weekdaySlider_, weekendSlider_;
  kit::CButtonST weekdaySwitch_, weekendSwitch_, weekSwitch_;
  std::unique_ptr<kit::CLabel[]> labels_;
  vardel::win::UniqueHBitmap weekdayIcon_, weekendIcon_;
};

}  // namespace vardel::settings::win
