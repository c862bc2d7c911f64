#pragma once
// CBrenmoorDlg's logic: the locked look, the session's editing state and unsaved changes as the
// main window shows and changes them, the save question, the lock-mode selection and the page's
// place in the client area (its images: settings_skin.h). The Win32 window carries out what the
// model asks of its MainWindowView.
#include <cstdint>

#include "common/base/status.h"
#include "common/base/text.h"
#include "settings/settings_session.h"

namespace vardel::settings {

// The single-instance mapping's name.
inline constexpr char16_t kInstanceMappingName[] = u"Brenmoor__akui__";

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// Where the page goes in the main window's client rectangle at a horizontal density of dpiX.
Rect PagePlacement(const Rect& client, int dpiX);

// What the model asks of the main window.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual bool SaveButtonVisible() = 0;
  virtual void EnableSave(bool enabled) = 0;
  virtual void EnableLockModeCombo(bool enabled) = 0;
  virtual void SelectLockMode(int index) = 0;
  // Padlock images and hint text of the look; Exit enabled.
  virtual void ApplyLook(bool lockedLook) = 0;
  // The yes/no question MSG_SAVE_CHANGE; the message dialog's end code.
  virtual int AskSaveQuestion() = 0;
  virtual int RunPasswordDialog() = 0;  // 1 accepted; anything else (2, 3, -1) not
  // 1 running again, 2 dismissed before the stop request, 3 not running; otherwise *failure
  // says what went wrong (shown instead of the thread's last error, which may be 0, "The
  // operation completed successfully").
  virtual int RunServiceProgress(HResult* failure) = 0;
  virtual bool RunInternetOffSetup() = 0;       // true when the filter service is registered
  virtual void ShowError(HResult code) = 0;
  virtual void EndDialog(int code) = 0;
  // Messages to the page: show the session's editing state; the changes were saved.
  virtual void SendPageEditable(bool editable) = 0;
  virtual void SendPageSaved() = 0;
};

class MainWindowModel {
 public:
  MainWindowModel(SettingsSession& session, MainWindowView& view)
      : session_(session), view_(view) {}

  // After the page exists: locked look, Save as `modified` says, combo disabled and selected
  // from the session's lock mode.
  void Open();
  void OnPadlock();
  void OnSave();
  void OnExit();  // Exit and close
  void OnLockModeSelected(int index);
  void OnPageModified(bool modified);  // WM_PAGE_MODIFIED

  bool editing() const { return session_.editing(); }
  bool lockedLook() const { return lockedLook_; }
  bool modified() const { return session_.modified(); }

 private:
  // The yes/no question when Save is visible and enabled; a yes runs the save sequence. False
  // only when that save failed (the editing state and `modified` are then as they were).
  bool AskAndSave();
  bool RunSaveSequence();  // true when saved and restarted
  void Lock();

  SettingsSession& session_;
  MainWindowView& view_;
  bool lockedLook_ = true;
};

}  // namespace vardel::settings
