#include "runtime/win32/wickmere_dlg.h"

#include <shellapi.h>

#include <cwchar>
#include <iterator>

#include "common/base/status.h"
#include "common/base/win32/wide.h"
#include "common/base/window_messages.h"
#include "common/policy/win32/runtime_beat_pipe.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/message_dlg.h"
#include "common/ui/win32/settings_registry.h"
#include "resources/runtime/resource_ids.h"
#include "runtime/runtime_skin.h"
#include "runtime/win32/runtime_timing.h"

namespace vardel::runtime::win {

namespace {

constexpr UINT kClockPeriodMs = 1000;
constexpr UINT kTrayIconId = 1;

HICON LoadIconSized(HINSTANCE module, int id, int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric),
                                       GetSystemMetrics(heightMetric), 0));
}

// The runtime's beat to the policy service, which restarts a runtime that stops beating and
// counts and locks itself while none beats. Its failure changes nothing here.
void Beat() { vardel::win::SendRuntimeBeat(); }

}  // namespace

// --- TrayIcon ------------------------------------------------------------------------------------

void TrayIcon::Show(HWND window, HICON icon, const WString& tip) {
  if (added_ && window == window_ && icon == icon_ && tip == tip_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kWmTrayIcon;
  data.hIcon = icon;
  const size_t n = std::min(tip.size(), std::size(data.szTip) - 1);
  std::wmemcpy(data.szTip, reinterpret_cast<const wchar_t*>(tip.data()), n);
  data.szTip[n] = L'\0';
  window_ = window;
  icon_ = icon;
  tip_ = tip;
  if (added_ && Shell_NotifyIconW(NIM_MODIFY, &data)) return;
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void TrayIcon::Remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

// --- CWickmereDlg --------------------------------------------------------------------------------

CWickmereDlg::CWickmereDlg(const LockSequence& sequence, vardel::win::SingleInstance* instance)
    : CDialogSK(WICKMERE_IDD_MAIN, sequence.module),
      loop_(sequence.session->loop()),
      instance_(instance),
      sequence_(sequence) {
  sequence_.beat = &Beat;
}

CWickmereDlg::~CWickmereDlg() {
  tray_.Remove();
  sequence_.session->Close();  // the component goes before COM does
}

void CWickmereDlg::Run() {
  if (Create(nullptr) == nullptr) return;
  MSG msg;
  while (!ended_ && Hwnd() != nullptr) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) continue;  // WM_QUIT, which anyone can post: not an end of enforcement
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Destroy();
}

BOOL CWickmereDlg::OnInitDialog() {
  HWND self = Hwnd();
  bigIcon_.reset(LoadIconSized(Module(), WICKMERE_IDI_APP, SM_CXICON, SM_CYICON));
  smallIcon_.reset(LoadIconSized(Module(), WICKMERE_IDI_APP, SM_CXSMICON, SM_CYSMICON));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  if (instance_ != nullptr) instance_->Publish(self);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  Beat();  // up: the service counts from here
  Setup();
  return TRUE;
}

void CWickmereDlg::Setup() {
  SetWindowTextW(Hwnd(), L"Vardel");
  SetBitmap(WICKMERE_IDB_MAIN_BACKGROUND);
  SetBackgroundStyle(kit::BackgroundStyle::kResizeToBitmap);
  EnableColorKey(RGB(255, 0, 255));
  Apply(loop_.Start());
  LoadTipTexts();
  UpdateTrayIcon();
}

void CWickmereDlg::LoadTipTexts() {
  tipTimeLeft_ = sequence_.texts->Text(u"TIME_LEFT_TODAY", WICKMERE_IDS_TIME_LEFT_TODAY);
  tipNoLimit_ = sequence_.texts->Text(u"NO_LIMIT_TODAY", WICKMERE_IDS_NO_LIMIT_TODAY);
}

void CWickmereDlg::ReadLookAgain() {
  *sequence_.texts = ui::win::LoadTexts(ui::Program::kRuntime, Module());
  *sequence_.skin = ui::win::CurrentSkin();
}

void CWickmereDlg::SetTimers(int kind) {
  if (kind == 0 || kind == 3) tickTimer_ = SetTimer(Hwnd(), kTickTimer, ProgramTiming().beatMs, nullptr);
  if (kind == 2 || kind == 3) clockTimer_ = SetTimer(Hwnd(), kClockCheckTimer, kClockPeriodMs, nullptr);
}

void CWickmereDlg::KillTimers() {
  if (tickTimer_ != 0) KillTimer(Hwnd(), kTickTimer);
  if (clockTimer_ != 0) KillTimer(Hwnd(), kClockCheckTimer);
  tickTimer_ = clockTimer_ = 0;
}

void CWickmereDlg::Apply(const WindowActions& a) {
  if (a.killTimers) KillTimers();
  if (a.setTimers) SetTimers(3);
  if (a.showConnectError) {
    ui::win::CMessageDlg box(ui::win::RuntimeMessageDlg(), *sequence_.texts, *sequence_.skin,
                             Module());
    box.SetErrorCode(0, HResultFromWin32(AsWin32Error(a.status)));
    box.DoModal();
  }
  switch (a.show) {
    case Dialog::kNone:
      break;
    case Dialog::kWarn15:
      RunUnlockDialog(15);
      break;
    case Dialog::kWarn1:
      RunUnlockDialog(1);
      break;
    case Dialog::kLock:
      RunUnlockDialog(0);
      break;
    case Dialog::kClockLock:
      RunClockLock(a.clockKind);
      break;
  }
  if (a.endRuntime) {
    KillTimers();
    ended_ = true;
  }
}

void CWickmereDlg::RunUnlockDialog(int32_t minutes) {
  ReadLookAgain();
  LockDialogOutcome outcome;
  // Only a dialog that did not run on the lock desktop runs on the current one: after a
  // failed switch back, a second dialog would ask again for what the first one settled (or
  // count down to a lock action already carried out).
  if (ShowOnLockDesktop(sequence_, Hwnd(), minutes, &outcome) != 0 && !outcome.ran) {
    ShowOnCurrentDesktop(sequence_, Hwnd(), minutes, &outcome);
  }
  const OutcomeEffect effect = EffectOfOutcome(outcome);
  switch (effect.action) {
    case OutcomeAction::kDialogClosed:
      Apply(loop_.OnDialogClosed(effect.choice, effect.minutesLeft));
      break;
    case OutcomeAction::kLockActionDone:
      Apply(loop_.OnLockActionDone());
      break;
    case OutcomeAction::kNone:
      Apply(loop_.OnDialogGaveNoResult());
      break;
  }
  UpdateTrayIcon();
}

void CWickmereDlg::RunClockLock(int32_t kind) {
  ReadLookAgain();
  ClockLockEnd end = ClockLockEnd::kNotShown;
  if (ClockLockOnLockDesktop(sequence_, kind, &end) != 0 &&
      end == ClockLockEnd::kNotShown) {
    ClockLockOnCurrentDesktop(sequence_, kind, &end);
  }
  Apply(loop_.OnClockLockEnded(end));
}

void CWickmereDlg::UpdateTrayIcon() {
  // The theme again on every update, as the dialogs read it when they open.
  *sequence_.skin = ui::win::CurrentSkin();
  const int id = TrayIconImage(*sequence_.skin);
  if (id != trayIconId_ || !trayIcon_) {
    trayIcon_.reset(LoadIconSized(Module(), id, SM_CXSMICON, SM_CYSMICON));
    trayIconId_ = id;
  }
  WString tip = u"Vardel";
  if (loop_.connected()) {
    const std::optional<int32_t> left = loop_.timeLeftToday();
    tip += u"\n";
    tip += left ? FormatTimeLeft(tipTimeLeft_, *left) : tipNoLimit_;
  }
  tray_.Show(Hwnd(), trayIcon_.get(), tip);
}

void CWickmereDlg::OnTimer(UINT_PTR timerId) {
  if (timerId == kTickTimer) {
    const WindowActions actions = loop_.OnAccountingTimer();
    // Before a dialog the actions may show, which beats on its own while it is up.
    if (loop_.storeAnswered()) Beat();
    Apply(actions);
    UpdateTrayIcon();
  } else if (timerId == kClockCheckTimer) {
    Apply(loop_.OnClockTimer());
  }
}

INT_PTR CWickmereDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (message) {
    case WM_WINDOWPOSCHANGING: {
      // Never shown: a request to show the window loses its show flag.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (pos->flags & SWP_SHOWWINDOW) {
        pos->flags &= ~SWP_SHOWWINDOW;
        *handled = true;
      }
      return 0;
    }
    case kWmLockDialogClosed:
    case kWmLockActionDone:
      // The results of the lock-screen dialogs come from the threads this window waits for,
      // never from a message any process of the session can post.
      *handled = true;
      return 0;
    case kWmTrayIcon:
      *handled = true;  // the icon has no commands
      return 0;
    case WM_CLOSE:
    case WM_COMMAND:
      // No one closes this window: it has no controls and no commands, and the default
      // handling of WM_CLOSE would turn it into IDCANCEL.
      *handled = true;
      return 0;
    case WM_SYSCOMMAND:
      // SC_CLOSE would become WM_CLOSE; the other commands (the screen saver's start, say) keep
      // their default handling.
      if ((wParam & 0xFFF0) == SC_CLOSE) *handled = true;
      return 0;
    default:
      if (taskbarCreated_ != 0 && message == taskbarCreated_) {
        tray_.Forget();
        UpdateTrayIcon();
        *handled = true;
      }
      return 0;
  }
}

}  // namespace vardel::runtime::win
