#pragma once
// CPasswordDlg (unlock and extra time, template 131) and CPasswordDlgEx (wrong time and the
// start-up service check, template 103): the Win32 views of LockDialogModel on the kit. Each is
// run modally on the dialog thread that constructs it; the constructor initialises COM on that
// thread (multithreaded), the destructor releases the dialog's component and uninitialises COM.
#include <windows.h>

#include <functional>
#include <memory>

#include "common/policy/policy_component.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "runtime/lock_dialog_model.h"

namespace vardel::runtime::win {

// Images and icon of both dialogs (the runtime's resources).
constexpr int kLockBackground = 173;
constexpr int kLockHoverImage[4] = {151, 153, 152, 167};  // per theme colour 0..3
constexpr int kLockFaceDark = 154;
constexpr int kLockFaceLight = 172;
constexpr int kRuntimeIcon = 148;

// What the dialogs reach outside themselves; every member left empty takes the real one.
struct LockDialogSeams {
  HINSTANCE module = nullptr;                      // templates, images, strings
  policy::ComponentFactory* factory = nullptr;     // CoCreateInstance of the policy component
  Clock* clock = nullptr;
  Machine* machine = nullptr;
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
  int ThemeColor() const { return themeColor_; }
  int ThemeBackdrop() const { return themeBackdrop_; }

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

  LockDialogSeams seams_;
  std::unique_ptr<policy::ComponentFactory> ownFactory_;
  std::unique_ptr<Clock> ownClock_;
  std::unique_ptr<Machine> ownMachine_;
  LockDialogModel model_;
  bool comInitialised_ = false;
  int themeColor_ = 0;
  int themeBackdrop_ = 1;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  kit::CButtonST first_;
  kit::CButtonST second_;
  kit::CLabel labels_[7];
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
