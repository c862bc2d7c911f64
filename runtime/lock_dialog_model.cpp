/*
 * Runs a lock dialog's countdown, password check and buttons, and reaches the window only through
 * the view it is given. The creator sets the state, directly or through SetMinutes, before Open,
 * which connects, fills in the texts and starts either the warning or the lock phase. Open also
 * stores the view, so timer and button events may come only after it. A warning that runs out
 * turns into a lock phase in the same dialog. The endings go through Close, after which later
 * events are ignored.
 */
#include "runtime/lock_dialog_model.h"

#include <cstdio>

namespace vardel::runtime {

const LockDialogProfile kPasswordDlgProfile = {kPasswordDlgTemplate, true, false, 1};
const LockDialogProfile kPasswordDlgExProfile = {kPasswordDlgExTemplate, false, true, 0};

// The order is part of the result: OnFirstButton reports the selected index plus one, so
// REST_OF_THE_DAY at index 7 is choice 8. Moving an entry changes what its choice means.
const ExtraTimeEntry kExtraTimeEntries[kExtraTimeChoices] = {
    {u"TIME_15_MINUTES", WICKMERE_IDS_TIME_15_MINUTES},
    {u"TIME_30_MINUTES", WICKMERE_IDS_TIME_30_MINUTES},
    {u"TIME_1_HOUR", WICKMERE_IDS_TIME_1_HOUR},
    {u"TIME_1_5_HOURS", WICKMERE_IDS_TIME_1_5_HOURS},
    {u"TIME_2_HOURS", WICKMERE_IDS_TIME_2_HOURS},
    {u"TIME_2_5_HOURS", WICKMERE_IDS_TIME_2_5_HOURS},
    {u"TIME_3_HOURS", WICKMERE_IDS_TIME_3_HOURS},
    {u"REST_OF_THE_DAY", WICKMERE_IDS_REST_OF_THE_DAY}};

namespace {

// Fallback string numbers of the runtime.
constexpr int kPasswordText = WICKMERE_IDS_PASSWORD;
constexpr int kExtraTimeText = WICKMERE_IDS_EXTRA_TIME;
constexpr int kTimeRemainingText = WICKMERE_IDS_TIME_REMAINING;
constexpr int kSaveText = WICKMERE_IDS_SAVE;
constexpr int kCancelText = WICKMERE_IDS_CANCEL;
constexpr int kShutdownText = WICKMERE_IDS_SHUTDOWN;
constexpr int kSystemTimeErrorText = WICKMERE_IDS_SYSTEM_TIME_ERROR;
constexpr int kWarningTitleText = WICKMERE_IDS_WARNING;

// Both arguments are long long to match the %lld in the formats passed here. Two 64-bit numbers
// and a colon fit in the 64 bytes.
WString Format(const char* format, long long minutes, long long seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, minutes, seconds);
  return FromUtf8(buffer);
}

}  // namespace

LockDialogModel::LockDialogModel(const LockDialogProfile& profile, RuntimeSession& session)
    : profile_(profile),
      session_(session),
      client_(session.clock(), session.machine(),
              policy::ClientVariant::RuntimeLockDialog(profile.claimsAccountOne)) {}

// Widened before the multiplication so that a large count cannot overflow 32 bits. 15 gives 900
// seconds of warning; 0 gives a lock phase with 0 seconds, which StartLockPhase replaces with its
// own length.
void LockDialogModel::SetMinutes(int32_t minutes) {
  state_.remainingSeconds = static_cast<int64_t>(minutes) * 60;
  state_.lockPhase = minutes <= 0;
  state_.dismissOnly = minutes > 0;
}

WString LockDialogModel::TickText(int64_t seconds) {
  return Format("%.2lld:%.2lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
}

// 120 seconds give " 2: 0" here, while the first tick after it shows "01:59" through TickText.
WString LockDialogModel::LockStartText(int64_t seconds) {
  return Format("%2lld:%2lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
}

HResult LockDialogModel::Open(LockDialogView& view, const ui::TextService& texts) {
  view_ = &view;
  HResult hr = session_.OpenDialogConnection(&client_);
  if (Failed(hr)) return hr;
  // The start-up check's lock shows while the policy service, and with it the store, does not
  // answer: there a store that does not answer leaves account 0, a password that cannot be
  // checked (an error shown) and the countdown that starts the service.
  const bool storeMayBeAway = state_.startServiceOnTimeout;
  int32_t accountId = 0;
  hr = client_.FindOrClaimThisComputer(&accountId);  // a failed find leaves 0
  if (Failed(hr) && !storeMayBeAway) return hr;
  // Stored in the state for the later password, lock mode and lock action calls, and given to the
  // client as well.
  state_.accountId = accountId;
  client_.setAccountId(accountId);
  int32_t hasPassword = 0;
  hr = client_.HasPassword(accountId, &hasPassword);  // only a check that the store answers
  if (Failed(hr) && !storeMayBeAway) return hr;

  // An empty text leaves the control's text as it is.
  auto apply = [&](int id, const WString& text, const char16_t* suffix) {
    if (!text.empty()) view.SetItemText(id, text + suffix);
  };
  apply(kIdFirstButton, texts.Text(u"SAVE", kSaveText), u"");
  apply(kIdPasswordCaption, texts.Text(u"PASSWORD", kPasswordText), u":");
  apply(kIdCountdownCaption, texts.Text(u"TIME_REMAINING", kTimeRemainingText), u"");
  shutdownText_ = texts.Text(u"SHUTDOWN", kShutdownText);
  internetOffText_ = texts.Text(u"MSG_INTERNET_OFF", 0);
  if (profile_.unlockDialog) {
    cancelText_ = texts.Text(u"CANCEL", kCancelText);
    apply(kIdExtraTimeCaption, texts.Text(u"EXTRA_TIME", kExtraTimeText), u":");
    for (const ExtraTimeEntry& entry : kExtraTimeEntries) {
      view.AddListEntry(texts.Text(entry.key, entry.fallback));
    }
  } else if (state_.showWarning) {
    apply(kIdWarningTitle, texts.Text(u"MSG_WARNING_TITLE", kWarningTitleText), u":");
    apply(kIdWarningMessage, texts.Text(u"MSG_SYSTEM_TIME_ERROR", kSystemTimeErrorText), u"");
  } else {
    view.SetItemText(kIdWarningTitle, WString());
    view.SetItemText(kIdWarningMessage, WString());
  }

  // Comes after the lookups above because both phase starts use the texts stored there.
  if (state_.lockPhase) {
    StartLockPhase();
  } else {
    StartWarningPhase();
  }
  // Done last, when the list has its entries. OnInputChanged is not triggered by it, so the first
  // button keeps its state until the user changes something.
  if (profile_.unlockDialog) view.SelectListEntry(0);
  return kSOk;
}

void LockDialogModel::StartWarningPhase() {
  view_->SetItemText(kIdCountdown, TickText(state_.remainingSeconds));
  if (!cancelText_.empty()) view_->SetItemText(kIdSecondButton, cancelText_);
  state_.timerId = kWarningTimer;
  view_->StartTimer(kWarningTimer);
}

// Reached from Open, or from OnTimer when a warning runs out.
void LockDialogModel::StartLockPhase() {
  int32_t lockMode = policy::kLockModeUnknown;
  client_.GetLockMode(state_.accountId, &lockMode);  // a failure keeps the preset: Internet Off
  const WString& text = lockMode == policy::kLockShutdown ? shutdownText_ : internetOffText_;
  if (!text.empty()) view_->SetItemText(kIdSecondButton, text);
  // Zero means a finished warning or a start with 0 minutes; both get the full 120 seconds. A
  // count set beforehand is kept.
  if (state_.remainingSeconds == 0) state_.remainingSeconds = kLockPhaseSeconds;
  view_->SetItemText(kIdCountdown, LockStartText(state_.remainingSeconds));
  state_.timerId = kLockTimer;
  view_->StartTimer(kLockTimer);
}

void LockDialogModel::OnTimer(unsigned id) {
  // A tick can still arrive after the dialog closed or the count reached zero; counting on would
  // go below zero and act twice.
  if (closed_ || state_.remainingSeconds == 0) return;
  --state_.remainingSeconds;
  view_->SetItemText(kIdCountdown, TickText(state_.remainingSeconds));
  if (state_.remainingSeconds > 0) return;
  if (id == kWarningTimer) {
    // The old timer is stopped first, because StartLockPhase overwrites timerId with the lock
    // timer's.
    view_->StopTimer(state_.timerId);
    state_.lockPhase = true;
    StartLockPhase();
  } else if (id == kLockTimer) {
    view_->StopTimer(state_.timerId);
    if (state_.startServiceOnTimeout) {
      session_.StartService();  // not reported: the dialog ends all the same
      Close(kEndDismissed);
    } else {
      PerformLockAction();  // statuses ignored here
      Close(kEndLockPerformed);
    }
  }
}

void LockDialogModel::OnFirstButton() {
  if (closed_) return;
  const WString password = view_->PasswordText();
  if (password.empty()) return;
  int32_t matches = 0;
  const HResult hr = client_.CheckPassword(state_.accountId, password, &matches);
  if (Failed(hr)) {
    view_->ShowError(1, hr);
    return;
  }
  // A mismatch is a successful call with matches left at 0, so it is told apart from a failed
  // check above. The dialog stays open and the countdown goes on.
  if (!matches) {
    view_->ShowError(profile_.wrongPasswordKind, kWrongPassword);
    return;
  }
  if (profile_.unlockDialog) {
    const int index = view_->SelectedListEntry();
    if (index < 0 || index >= kExtraTimeChoices) return;
    // Set before Close so that the creator finds the choice once the dialog has ended. Index 0
    // becomes 1, leaving 0 to mean no choice.
    state_.extraTimeChoice = index + 1;
  }
  Close(kEndUnlocked);
}

void LockDialogModel::OnSecondButton() {
  if (closed_) return;
  // Stopped before anything else: the error message below lets timers run, and a countdown ending
  // meanwhile would perform the lock action a second time.
  view_->StopTimer(state_.timerId);
  if (state_.dismissOnly) {
    Close(kEndDismissed);
    return;
  }
  const HResult hr = PerformLockAction();
  if (Failed(hr)) view_->ShowError(1, hr);
  Close(kEndLockPerformed);
}

// Enables the first button under the same conditions OnFirstButton checks: a password that is not
// empty and, in the unlock dialog, a selected entry.
void LockDialogModel::OnInputChanged() {
  if (closed_) return;
  bool enabled = !view_->PasswordText().empty();
  if (profile_.unlockDialog) enabled = enabled && view_->SelectedListEntry() >= 0;
  view_->EnableItem(kIdFirstButton, enabled);
}

HResult LockDialogModel::PerformLockAction() { return client_.ApplyLockAction(state_.accountId); }

void LockDialogModel::Close(int endCode) {
  if (closed_) return;
  // Set before the view is told, so a call arriving during its Close does nothing and the first
  // end code stands.
  closed_ = true;
  view_->Close(endCode);
}

}  // namespace vardel::runtime
