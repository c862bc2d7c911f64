#pragma once
// CPasswordDlg of the settings program (template 129): the controls of PasswordDialogModel's
// layouts created at run time and scaled by the screen density, the skin, the message boxes, and
// the registry values "ORVWord" and "ORVWordHint".
#include <windows.h>

#include <memory>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/ui/skin.h"
#include "common/ui/text_service.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"
#include "settings/password_dialog_model.h"

namespace vardel::settings::win {

// HKLM\SOFTWARE\NORVALE\VARDEL, opened for full access and never created.
class VardelKeyRegistry : public PasswordRegistry {
 public:
  HResult WriteString(const WString& name, const WString& value, bool withNull) override;
};
inline constexpr wchar_t kVardelKey[] = L"SOFTWARE\\NORVALE\\VARDEL";

// What the program's entry made once (vardel::win::SystemServices, the texts and the skin) or a
// test's; all are required but the module, which may be null (this program's). The main window
// loads the texts and the skin again when the shared settings change; the others only read them.
struct PasswordDlgSeams {
  policy::ComponentFactory* factory = nullptr;
  Clock* clock = nullptr;
  Machine* machine = nullptr;
  HINSTANCE module = nullptr;
  ui::TextService* texts = nullptr;
  ui::Skin* skin = nullptr;
};

class CPasswordDlg : public kit::CDialogSK, private PasswordDialogView {
 public:
  // The password's account and the component are the session's.
  CPasswordDlg(const PasswordDlgSeams& seams, SettingsSession& session);
  ~CPasswordDlg() override;
  // The status that ended the process's opening (the caller shows it and exits with 3); 0.
  HResult FatalStatus() const { return fatal_; }
  PasswordMode Mode() const { return model_.mode(); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;

 private:
  // PasswordDialogView
  bool Layout(PasswordMode mode) override;
  void ShowHintView(const WString& hint) override;
  WString FieldText(int id) override;
  void ShowText(const WString& text) override;
  void ShowSystemMessage(HResult code) override;
  void ShowError(HResult code) override;
  void Close(int endCode) override;

  bool DestroyCreated();
  void Create(const ControlSpec& control);
  void ApplySkin();

  PasswordDlgSeams seams_;
  VardelKeyRegistry registry_;
  PasswordDialogModel model_;
  int dpiX_ = 96, dpiY_ = 96;
  HResult fatal_ = kSOk;
  std::vector<HWND> created_;
  std::vector<std::unique_ptr<kit::CLabel>> labels_;
  std::vector<std::unique_ptr<kit::CButtonST>> buttons_;
  kit::CButtonST hint_;
};

}  // namespace vardel::settings::win
