#pragma once
// CBrenmoorDlg (template 102): the settings program's main window. It holds the program's
// SettingsSession, of which it, the time-limits page, the password dialog and the restart's
// progress dialog are views. MainWindowModel decides the locked look, the save question and the
// lock-mode selection; this view holds the page, the skin, the texts, the settings watcher and
// the dialogs it runs (password, service restart, Internet Off set-up, messages).
#include <windows.h>

#include <memory>

#include "common/base/win32/single_instance.h"
#include "common/ui/win32/settings_registry.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "settings/main_window_model.h"
#include "settings/win32/internet_off_setup.h"
#include "settings/win32/time_limits_page.h"

namespace vardel::settings::win {

class CBrenmoorDlg : public kit::CDialogSK, private MainWindowView {
 public:
  // instance: the program's single-instance mapping, given the window handle once it exists.
  explicit CBrenmoorDlg(const SettingsSeams& seams,
                        vardel::win::SingleInstance* instance = nullptr,
                        const SetupSeams& setup = {});
  ~CBrenmoorDlg() override;

  const MainWindowModel& Model() const { return model_; }
  CTimeLimitsPage& Page() { return page_; }
  int ThemeColor() const { return seams_.skin->themeColor(); }
  int ThemeBackdrop() const { return seams_.skin->themeBackdrop(); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  // MainWindowView
  bool SaveButtonVisible() override;
  void EnableSave(bool enabled) override;
  void EnableLockModeCombo(bool enabled) override;
  void SelectLockMode(int index) override;
  void ApplyLook(bool lockedLook) override;
  int AskSaveQuestion() override;
  int RunPasswordDialog() override;
  int RunServiceProgress(HResult* failure) override;
  bool RunInternetOffSetup() override;
  void ShowError(HResult code) override;
  void EndDialog(int code) override;
  void SendPageEditable(bool editable) override;
  void SendPageSaved() override;

  void RunHistory();
  void DrawHistoryButton(const DRAWITEMSTRUCT& item);
  void ApplyTexts();
  void ApplySkin();
  void SetIcons();
  void PlacePage();
  void OrderForReading();
  void FocusPadlock();
  // Names and roles for screen readers where the controls show no text or no role of their own.
  void DescribeControls();
  void OnSettingsChanged();
  WString Text(const char16_t* key, int fallback);
  WString Text(const char16_t* key, const char16_t* builtIn);

  SettingsSeams seams_;
  vardel::win::SingleInstance* instance_;
  SetupSeams setup_;
  SettingsSession session_;
  MainWindowModel model_;
  CTimeLimitsPage page_;
  ui::win::SettingsWatcher watcher_;
  bool pageCreated_ = false;
  kit::CButtonST padlock_, save_, exit_, close_, minimize_;
  kit::CLabel hint_, lockModeLabel_;
  vardel::win::UniqueHIcon bigIcon_, smallIcon_;
};

// The program: single instance, common controls, COM, the texts, the skin, the main window. The
// process exit code.
int RunBrenmoor(HINSTANCE module);

}  // namespace vardel::settings::win
