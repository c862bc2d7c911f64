#pragma once
// CPasswordDlg (unlock and extra time, template 131) and CPasswordDlgEx (wrong time and the
// start-up service check, template 103): the Win32 views of LockDialogModel on the kit. Each is
// run modally on the dialog thread that constructs it; the constructor initialises COM on that
// thread (multithreaded), the destructor releases the dialog's component and uninitialises COM.
#include <windows.h>

#include <functional>
#include <memory>

#include "common/base/win32/raii.h"
#include "common/policy/policy_component.h"
#include "common/ui/skin.h"
#include "common/ui/text_service.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "runtime/lock_dialog_model.h"

namespace vardel::runtime::win {

// Images and icon of both dialogs (the runtime's resources; the buttons' per theme:
// runtime/runtime_skin.h).
constexpr int kLockBackground = WICKMERE_IDB_LOCK_BACKGROUND;
constexpr int kRuntimeIcon = WICKMERE_IDI_APP;

// What the dialogs reach outside themselves. The session, texts and skin are required: the
// program's (its entry made them once, LockSequence hands them on) or a test's; the others, left
// empty, take the real one.
struct LockDialogSeams {
  HINSTANCE module = nullptr;                      // templates, images, strings
  RuntimeSession* session = nullptr;               // the component, the clock and the machine
  const ui::TextService* texts = nullptr;
  const ui::Skin* skin = nullptr;
  std::function<void(int)> exitProcess;            // ExitProcess after a fatal opening failure
  UINT tickMilliseconds = kTickMilliseconds;
};

class CLockDialog : public kit::CDialogSK, private LockDialogView {
 public:
  CLockDialog(const LockDialogProfile& profile, const LockDialogSeams& seams);
  ~CLockDialog() override;

  // The creator's settings before DoModal, its results after.
  LockDialogState& State() { return model_.State(); }
  void SetMinutes(int32_t minutes) { model_.SetMinutes(minutes); }
  int ThemeColor() const { return seams_.skin->themeColor(); }
  int ThemeBackdrop() const { return seams_.skin->themeBackdrop(); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;
  void OnTimer(UINT_PTR timerId) override;

 private:
  // LockDialogView
  void SetItemText(int id, const WString& text) override;
  void AddListEntry(const WString& text) override;
  void SelectListEntry(int index) override;
  void EnableItem(int id, bool enabled) override;
  WString PasswordText() override;
  int SelectedListEntry() override;
  void StartTimer(unsigned id) override;
  void StopTimer(unsigned id) override;
  void ShowError(int kind, HResult code) override;
  void Close(int endCode) override;

  void ApplyLook();
  void Fatal(HResult status);

  vardel::win::ComApartment apartment_;  // first in, last out: the component lives inside it
  LockDialogSeams seams_;
  LockDialogModel model_;
  vardel::win::UniqueHIcon bigIcon_;
  vardel::win::UniqueHIcon smallIcon_;
  kit::CButtonST first_;
  kit::CButtonST second_;
  kit::CLabel labels_[7];
  vardel::win::UniqueHFont fieldFont_;  // the captions' size for the password field and the list
};

class CPasswordDlg : public CLockDialog {
 public:
  explicit CPasswordDlg(const LockDialogSeams& seams = {}) : CLockDialog(kPasswordDlgProfile, seams) {}
};

class CPasswordDlgEx : public CLockDialog {
 public:
  explicit CPasswordDlgEx(const LockDialogSeams& seams = {})
      : CLockDialog(kPasswordDlgExProfile, seams) {}
};

}  // namespace vardel::runtime::win
