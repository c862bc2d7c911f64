#pragma once
// CServiceProgressDlg: template 151 with a CSkinProgress bar over static 1051; restarts the
// policy service over 100 ticks of timer 2001 (ServiceProgressModel). Esc and the close box end
// it only before the stop request; after it they let the run finish the restart. Enter does
// nothing.
#include <windows.h>

#include "common/base/win32/raii.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/skin_progress.h"
#include "settings/service_progress_model.h"
#include "settings/settings_session.h"

namespace vardel::settings::win {

class CServiceProgressDlg : public kit::CDialogSK {
 public:
  // The restart goes through the session's service interface, made afresh for it.
  CServiceProgressDlg(SettingsSession& session, HINSTANCE module);
  ~CServiceProgressDlg() override;

  // A failure while obtaining the service interface (every request of the run then fails).
  FoldedStatus PrepareStatus() const { return prepareStatus_; }
  // Runs the dialog modally and returns the run's end code (-1 when the dialog could not be
  // created). Should the dialog go away in the middle of a restart other than by the run's own
  // end (a quit message in its loop), the restart is finished here, blocking, before it returns.
  INT_PTR Run(HWND owner = nullptr);
  // Centres the dialog in this screen rectangle instead of over its owner (the settings window's
  // header, where it covers none of the page).
  void PlaceIn(const RECT& area) {
    placeIn_ = area;
    hasPlace_ = true;
  }
  // After Run ended with something else than 1: what failed, and at which step.
  HResult FailureCode() const { return model_.FailureCode(); }
  RestartStep FailedStep() const { return model_.FailedStep(); }
  const ServiceProgressModel& Model() const { return model_; }

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;

 private:
  void Finish(int endCode);
  RECT placeIn_ = {};
  bool hasPlace_ = false;

  ServiceProgressModel model_;
  kit::CSkinProgress progress_;
  FoldedStatus prepareStatus_ = kFoldedOk;
  vardel::win::UniqueHIcon bigIcon_;
  vardel::win::UniqueHIcon smallIcon_;
};

}  // namespace vardel::settings::win
