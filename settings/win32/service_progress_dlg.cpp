/*
 * Runs a restart from a dialog timer: each tick advances the model by one step and moves the bar,
 * and once the model yields an end code the dialog closes with it. Run wraps the modal loop and
 * completes a restart that the loop left unfinished.
 */
#include "settings/win32/service_progress_dlg.h"

#include <algorithm>

#include "settings/settings_ids.h"

namespace vardel::settings::win {

namespace {
constexpr int kProgressIcon = BRENMOOR_IDI_GREEN;
}

CServiceProgressDlg::CServiceProgressDlg(SettingsSession& session, HINSTANCE module)
    : CDialogSK(kProgressTemplate, module), model_(session.service(), kProgressSteps) {
  prepareStatus_ = session.PrepareRestart();
}

CServiceProgressDlg::~CServiceProgressDlg() = default;

BOOL CServiceProgressDlg::OnInitDialog() {
  HWND self = Hwnd();
  // WM_SETICON does not take over the icons, so they are kept in members that live longer than the
  // window.
  bigIcon_.reset(static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(kProgressIcon),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.reset(static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(kProgressIcon),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0)));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  progress_.Create(GetDlgItem(self, kIdProgressBar), kProgressSteps);
  if (hasPlace_) {
    RECT own;
    GetWindowRect(self, &own);
    // With an area from 50 to 250, a dialog 100 high gets its top at 50 + 50 = 100; one 300 high
    // would get -50 and is held at 50.
    const int w = own.right - own.left, h = own.bottom - own.top;
    // Taller than the area: its top edge at the area's, covering as little below as it can.
    const int top = placeIn_.top + std::max(0, static_cast<int>((placeIn_.bottom - placeIn_.top - h) / 2));
    SetWindowPos(self, nullptr, (placeIn_.left + placeIn_.right - w) / 2, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    CenterWindow();
  }
  // The run starts before the timer, so the first tick finds it started.
  model_.Start();
  SetTimer(self, kProgressTimer, kProgressTickMilliseconds, nullptr);
  return TRUE;
}

void CServiceProgressDlg::Finish(int endCode) {
  // Stopped first, so that no further tick reaches a model that has ended.
  KillTimer(Hwnd(), kProgressTimer);
  EndDialog(endCode);
}

void CServiceProgressDlg::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return;
  const std::optional<int> end = model_.OnTick();
  progress_.StepIt();
  if (end) Finish(*end);
}

bool CServiceProgressDlg::OnCommand(WORD id, WORD, HWND) {
  switch (id) {
    case IDCANCEL:  // Esc, and the close box through WM_CLOSE
      // Without an end code the run must go on: the key counts as handled and the dialog stays
      // open.
      if (const std::optional<int> end = model_.OnEscape()) Finish(*end);
      return true;
    case IDOK:  // Enter: the default handling would end the run with 1 in the middle of it
      return true;
    default:
      return false;
  }
}

INT_PTR CServiceProgressDlg::Run(HWND owner) {
  INT_PTR end = DoModal(owner);
  if (model_.RestartUnderWay()) {
    model_.OnEscape();
    // Ticks the model at the timer's pace without a window. The model's end code then replaces the
    // one from DoModal.
    std::optional<int> last;
    while (!(last = model_.OnTick())) Sleep(kProgressTickMilliseconds);
    end = *last;
  }
  return end;
}

}  // namespace vardel::settings::win
