#include "runtime/win32/lock_desktop.h"

#include <optional>

#include "common/base/win32/raii.h"
#include "common/policy/win32/record_conversion.h"
#include "runtime/win32/password_dlg.h"
#include "runtime/win32/runtime_timing.h"

namespace vardel::runtime::win {

using vardel::win::UniqueHandle;
using vardel::win::UniqueHDesk;

namespace {

// A dialog thread's block: the caller's request (the thread takes a copy at its start) and the
// place where the thread writes its result. The caller owns the block and waits for the thread
// without a time-out, so the block outlives the thread.
struct ThreadBlock {
  const LockSequence* seq = nullptr;
  LockRequest request;
  LockDialogOutcome outcome;
};

LockDialogSeams DialogSeams(const LockSequence& seq) {
  LockDialogSeams seams;
  seams.module = seq.module;
  seams.session = seq.session;
  seams.texts = seq.texts;
  seams.skin = seq.skin;
  return seams;
}

DWORD WINAPI UnlockDialogThread(void* parameter) {
  ThreadBlock& block = *static_cast<ThreadBlock*>(parameter);
  const LockRequest request = block.request;
  if (request.useDesktop) SetThreadDesktop(request.desktop);
  CPasswordDlg dialog(DialogSeams(*block.seq));
  dialog.SetMinutes(request.isWarning ? request.minutes : 0);
  dialog.State().lockPhase = !request.isWarning;
  dialog.State().remainingSeconds = ProgramTiming().lockPhaseSeconds;
  dialog.State().dismissOnly = request.isWarning;
  const INT_PTR end = dialog.DoModal();
  block.outcome.ran = true;
  block.outcome.endCode = static_cast<int32_t>(end);
  block.outcome.extraTimeChoice = dialog.State().extraTimeChoice;
  block.outcome.remainingSeconds = dialog.State().remainingSeconds;
  return 0;
}

DWORD WINAPI ClockChangeThread(void* parameter) {
  ThreadBlock& block = *static_cast<ThreadBlock*>(parameter);
  const LockRequest request = block.request;
  const LockSequence& seq = *block.seq;
  if (request.useDesktop) SetThreadDesktop(request.desktop);
  // Back to the session's last recorded time before the dialog shows; failures are ignored
  // (a zero time, an account without the privilege).
  seq.setter->Set(request.recordedTime);
  CPasswordDlgEx dialog(DialogSeams(seq));
  LockDialogState& state = dialog.State();
  state.lockPhase = true;
  state.dismissOnly = false;
  state.remainingSeconds = kLockPhaseSeconds;
  state.showWarning = true;
  const INT_PTR end = dialog.DoModal();
  if (end != kEndUnlocked) return kClockNotAccepted;
  const SysTime to = ClockAfterAcceptance(seq.session->clock(),
                                          wire::FromWire(request.detectedTime),
                                          state.remainingSeconds);
  seq.setter->Set(wire::ToWire(to));
  return kClockAccepted;
}

DWORD WINAPI ServiceCheckThread(void* parameter) {
  ThreadBlock& block = *static_cast<ThreadBlock*>(parameter);
  const LockRequest request = block.request;
  SetThreadDesktop(request.desktop);  // whatever useDesktop says
  CPasswordDlgEx dialog(DialogSeams(*block.seq));
  LockDialogState& state = dialog.State();
  state.lockPhase = true;
  state.dismissOnly = false;
  state.remainingSeconds = kLockPhaseSeconds;
  state.startServiceOnTimeout = true;
  dialog.DoModal();  // its end code is not used
  return 0;
}

// Runs proc on a new thread with block and waits for it without a time-out, beating every
// accounting period meanwhile when the sequence has a beat. False when no thread could be made
// (nothing is shown then). The thread's exit code, when it can be read.
bool RunDialogThread(LPTHREAD_START_ROUTINE proc, ThreadBlock* block,
                     std::optional<DWORD>* exitCode = nullptr) {
  UniqueHandle thread(CreateThread(nullptr, 0, proc, block, 0, nullptr));
  if (!thread) return false;
  void (*beat)() = block->seq->beat;
  while (WaitForSingleObject(thread.get(), beat ? ProgramTiming().beatMs : INFINITE) ==
         WAIT_TIMEOUT) {
    beat();
  }
  DWORD code = 0;
  if (exitCode != nullptr && GetExitCodeThread(thread.get(), &code)) *exitCode = code;
  return true;
}

// The lock desktop created and switched to, the user's input desktop kept to switch back.
class LockDesktop {
 public:
  // 0, or the Win32 error of the step that failed (nothing is left switched or open).
  uint32_t SetUp() {
    if (GetThreadDesktop(GetCurrentThreadId()) == nullptr) return GetLastError();
    input_.reset(OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP));
    if (!input_) return GetLastError();
    lock_.reset(CreateDesktopW(kLockDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr));
    if (!lock_) return Fail();
    if (!SwitchDesktop(lock_.get())) return Fail();
    return 0;
  }
  // Back to the user's desktop; both handles are closed either way.
  uint32_t SwitchBack() {
    const uint32_t error = SwitchDesktop(input_.get()) ? 0 : GetLastError();
    lock_.reset();
    input_.reset();
    return error;
  }
  HDESK lock() const { return lock_.get(); }

 private:
  uint32_t Fail() {
    const uint32_t error = GetLastError();
    lock_.reset();
    input_.reset();
    return error;
  }
  UniqueHDesk input_;
  UniqueHDesk lock_;
};

// The request's clock information: the detected time now and the session's recorded time.
FoldedStatus FillClockInformation(const LockSequence& seq, LockRequest* r) {
  r->clockInfoValid = true;
  Clock& clock = seq.session->clock();
  r->detectedTime = wire::ToWire(clock.FromSeconds(clock.Now()));
  SysTime recorded;  // left zero when the recorded time is not a valid date
  const FoldedStatus status = seq.session->tracker().client().GetSessionTime(&recorded);
  r->recordedTime = wire::ToWire(recorded);
  return status;
}

ClockLockEnd RunClockChange(const LockSequence& seq, const LockRequest& request) {
  ThreadBlock block;
  block.seq = &seq;
  block.request = request;
  std::optional<DWORD> exitCode;
  RunDialogThread(ClockChangeThread, &block, &exitCode);
  if (!exitCode) return ClockLockEnd::kNotShown;
  return ClockChangeStops(*exitCode) ? ClockLockEnd::kNotAccepted : ClockLockEnd::kAccepted;
}

}  // namespace

uint32_t ShowOnLockDesktop(const LockSequence& seq, HWND owner, int32_t minutes,
                           LockDialogOutcome* outcome) {
  LockDesktop desktop;
  if (const uint32_t error = desktop.SetUp()) return error;
  ThreadBlock block;
  block.seq = &seq;
  block.request.ownerWindow = owner;
  block.request.desktop = desktop.lock();
  block.request.useDesktop = true;
  block.request.isWarning = minutes > 0;
  block.request.minutes = minutes;
  RunDialogThread(UnlockDialogThread, &block);
  *outcome = block.outcome;
  return desktop.SwitchBack();
}

void ShowOnCurrentDesktop(const LockSequence& seq, HWND owner, int32_t minutes,
                          LockDialogOutcome* outcome) {
  ThreadBlock block;
  block.seq = &seq;
  block.request.ownerWindow = owner;
  block.request.isWarning = minutes > 0;
  block.request.minutes = minutes;
  RunDialogThread(UnlockDialogThread, &block);
  *outcome = block.outcome;
}

uint32_t ClockLockOnLockDesktop(const LockSequence& seq, int32_t kind, ClockLockEnd* end) {
  *end = ClockLockEnd::kNotShown;
  LockDesktop desktop;
  if (const uint32_t error = desktop.SetUp()) return error;
  LockRequest request;
  request.desktop = desktop.lock();
  request.useDesktop = true;
  request.clockKind = kind;
  if (IsFailure(FillClockInformation(seq, &request))) {
    // No dialog without the clock information: back to the user's desktop, and the caller is
    // told so that it tries the current desktop.
    desktop.SwitchBack();
    return ERROR_INVALID_DATA;
  }
  *end = RunClockChange(seq, request);
  return desktop.SwitchBack();
}

void ClockLockOnCurrentDesktop(const LockSequence& seq, int32_t kind, ClockLockEnd* end) {
  *end = ClockLockEnd::kNotShown;
  LockRequest request;
  request.clockKind = kind;
  if (IsFailure(FillClockInformation(seq, &request))) return;
  *end = RunClockChange(seq, request);
}

bool ServiceCheckLock(const LockSequence& seq) {
  // The results of the desktop calls are not needed: without a lock desktop the thread's
  // binding fails and the dialog shows on the current desktop.
  HDESK callerDesktop = GetThreadDesktop(GetCurrentThreadId());
  UniqueHDesk input(OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP));
  UniqueHDesk lock(CreateDesktopW(kLockDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr));
  SetThreadDesktop(lock.get());
  SwitchDesktop(lock.get());
  ThreadBlock block;
  block.seq = &seq;
  block.request.desktop = lock.get();
  const bool ran = RunDialogThread(ServiceCheckThread, &block);
  SwitchDesktop(input.get());
  SetThreadDesktop(callerDesktop);
  return ran;
}

}  // namespace vardel::runtime::win
