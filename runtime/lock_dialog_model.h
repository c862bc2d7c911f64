#pragma once
// The lock-screen dialogs of the runtime as one model: CPasswordDlg (unlock and extra time, with
// a warning phase and the extra-time list) and CPasswordDlgEx (wrong time and the start-up
// service check: the lock phase only, no list, an optional warning text and an optional service
// start when the countdown runs out). The differences are a LockDialogProfile and the flags the
// creator sets; the Win32 views only carry out what the model asks of its LockDialogView.
#include <cstdint>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/base/text.h"
#include "common/base/window_messages.h"
#include "common/policy/policy_client.h"
#include "common/ui/text_service.h"
#include "resources/runtime/resource_ids.h"
#include "runtime/runtime_session.h"

namespace vardel::runtime {

// Dialog templates (resources/runtime/resource_ids.h).
constexpr int kPasswordDlgTemplate = WICKMERE_IDD_PASSWORD;
constexpr int kPasswordDlgExTemplate = WICKMERE_IDD_PASSWORD_EX;

// Control ids of both templates.
constexpr int kIdPassword = WICKMERE_IDC_PASSWORD;
constexpr int kIdExtraTimeList = WICKMERE_IDC_EXTRA_TIME_LIST;
constexpr int kIdPasswordCaption = WICKMERE_IDC_PASSWORD_CAPTION;
constexpr int kIdExtraTimeCaption = WICKMERE_IDC_EXTRA_TIME_CAPTION;
constexpr int kIdFirstButton = WICKMERE_IDC_FIRST_BUTTON;
constexpr int kIdSecondButton = WICKMERE_IDC_SECOND_BUTTON;
constexpr int kIdCountdownCaption = WICKMERE_IDC_COUNTDOWN_CAPTION;
constexpr int kIdVersionLabel = WICKMERE_IDC_VERSION_LABEL;
constexpr int kIdCountdown = WICKMERE_IDC_COUNTDOWN;
constexpr int kIdWarningMessage = WICKMERE_IDC_WARNING_MESSAGE;
constexpr int kIdWarningTitle = WICKMERE_IDC_WARNING_TITLE;

// Countdown timers (kWarningTimer, kLockTimer in common/base/window_messages.h): one tick a
// second.
constexpr unsigned kTickMilliseconds = 1000;
constexpr int64_t kLockPhaseSeconds = 120;

// End codes.
constexpr int kEndUnlocked = 1;      // right password (with an extra-time choice in CPasswordDlg)
constexpr int kEndDismissed = 2;     // second button while dismissOnly; service start requested
constexpr int kEndLockPerformed = 8;  // the lock action was carried out

// A failure while the dialog opens ends the process with this code after the message.
constexpr int kFatalExitCode = 3;

// The status shown for a wrong password: the system text for a wrong user name or password.
constexpr HResult kWrongPassword = static_cast<HResult>(0x8007052Eu);

constexpr int kExtraTimeChoices = 8;

// What differs between the two dialogs.
struct LockDialogProfile {
  int templateId;
  bool unlockDialog;          // CPasswordDlg: warning phase texts, extra-time list
  bool claimsAccountOne;      // CPasswordDlgEx takes over account 1 for a computer without one
  int wrongPasswordKind;      // message kind of the wrong-password message
};

extern const LockDialogProfile kPasswordDlgProfile;    // CPasswordDlg, template 131
extern const LockDialogProfile kPasswordDlgExProfile;  // CPasswordDlgEx, template 103

// The extra-time list: text key and fallback string per entry; entry i reports i + 1.
struct ExtraTimeEntry {
  const char16_t* key;
  int fallback;
};
extern const ExtraTimeEntry kExtraTimeEntries[kExtraTimeChoices];

// What the model asks of the dialog window.
class LockDialogView {
 public:
  virtual ~LockDialogView() = default;
  virtual void SetItemText(int id, const WString& text) = 0;
  virtual void AddListEntry(const WString& text) = 0;
  // Selects an entry without a selection-change notice.
  virtual void SelectListEntry(int index) = 0;
  virtual void EnableItem(int id, bool enabled) = 0;
  virtual WString PasswordText() = 0;
  virtual int SelectedListEntry() = 0;  // -1: none
  virtual void StartTimer(unsigned id) = 0;
  virtual void StopTimer(unsigned id) = 0;
  // A modal message dialog (error form) with the status; returns when it is dismissed. Timers
  // of the dialog keep running meanwhile.
  virtual void ShowError(int kind, HResult code) = 0;
  virtual void Close(int endCode) = 0;
};

// The creator's settings and what it reads back after the dialog closed.
struct LockDialogState {
  int64_t remainingSeconds = kLockPhaseSeconds;
  bool lockPhase = true;
  bool dismissOnly = false;
  bool showWarning = false;            // CPasswordDlgEx: the wrong-time warning text
  bool startServiceOnTimeout = false;  // CPasswordDlgEx: the start-up service check
  unsigned timerId = kLockTimer;
  int extraTimeChoice = 0;  // CPasswordDlg: 1..8 after a successful Save
  int32_t accountId = 0;
};

class LockDialogModel {
 public:
  // The dialog's connection to the component comes from the runtime's session.
  LockDialogModel(const LockDialogProfile& profile, RuntimeSession& session);

  // The creator's count of minutes: m x 60 seconds; a warning (m > 0) only dismisses from its
  // second button, a lock (m <= 0) performs the lock action.
  void SetMinutes(int32_t minutes);

  LockDialogState& State() { return state_; }
  const LockDialogState& State() const { return state_; }
  const LockDialogProfile& Profile() const { return profile_; }
  policy::PolicyClient& Client() { return client_; }

  // Opening, after the view has its look: the dialog's connection, this computer's account, the
  // check that the store answers, the texts, the phase start and the first list entry. A
  // failing status is fatal: the view shows it and ends the process with kFatalExitCode.
  HResult Open(LockDialogView& view, const ui::TextService& texts);

  void OnTimer(unsigned id);
  void OnFirstButton();
  void OnSecondButton();
  // Edit change of the password, selection change of the list.
  void OnInputChanged();
  bool Closed() const { return closed_; }
  // The countdown text as the tick shows it: two-digit minutes and seconds. Minutes are not
  // wrapped at the hour: 90 minutes show as 90:00.
  static WString TickText(int64_t seconds);
  // The text at a lock-phase start: space-padded, "%2d:%2d".
  static WString LockStartText(int64_t seconds);

 private:
  void StartWarningPhase();
  void StartLockPhase();
  void Close(int endCode);
  HResult PerformLockAction();

  const LockDialogProfile& profile_;
  RuntimeSession& session_;
  policy::PolicyClient client_;
  LockDialogState state_;
  LockDialogView* view_ = nullptr;
  bool closed_ = false;
  // Texts looked up at opening.
  WString cancelText_, shutdownText_, internetOffText_;
};

}  // namespace vardel::runtime
