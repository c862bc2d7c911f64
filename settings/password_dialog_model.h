#pragma once
// CPasswordDlg of the settings program: its three layouts (enter, set a first password, change),
// the hint view, the validation order with its refusal codes, and storing the password with its
// registry record. The Win32 dialog creates the controls the layout lists and carries out what
// the model asks of its PasswordDialogView.
#include <cstdint>
#include <functional>
#include <vector>

#include "common/base/status.h"
#include "common/base/text.h"
#include "common/ui/text_service.h"
#include "settings/main_window_model.h"
#include "settings/settings_session.h"

namespace vardel::settings {

enum class PasswordMode { kEnter = 0, kSet = 1, kChange = 2 };

// Refusals of the set and change modes, shown as the system's message for the code.
constexpr HResult kRefusedInvalidData = static_cast<HResult>(0x8007000Du);  // ERROR_INVALID_DATA
constexpr HResult kRefusedBadPassword = static_cast<HResult>(0x800704C0u);  // ERROR_INVALID_PASSWORDNAME
constexpr HResult kRefusedWrongPassword = static_cast<HResult>(0x8007052Bu);  // ERROR_WRONG_PASSWORD

constexpr int kPasswordEditChars = 6;
constexpr int kHintEditChars = 32;

enum class ControlKind { kLabel, kPasswordEdit, kHintEdit, kButton, kHintView };

struct ControlSpec {
  int id;
  ControlKind kind;
  Rect rect;  // pixels at the dialog's density
  const char16_t* key;  // text key, or null for none
  int fallback;         // string number of the text
  bool colon;           // shown as "%s:"
};

// The controls of a mode, scaled from 96-dpi pixels by dpiX/96 and dpiY/96. The Hint button's
// place is listed in the enter mode (moved); in the set mode it stays at its template place; in
// the change mode it is hidden, as is the Change button.
std::vector<ControlSpec> PasswordLayout(PasswordMode mode, int dpiX, int dpiY);
// The hint view's label and read-only field, added in the enter mode.
std::vector<ControlSpec> HintViewLayout(int dpiX, int dpiY);

// The registry values under HKLM\SOFTWARE\NORVALE\VARDEL.
class PasswordRegistry {
 public:
  virtual ~PasswordRegistry() = default;
  // REG_SZ without its terminating null for the hint; a Win32 failure as a status code.
  virtual HResult WriteString(const WString& name, const WString& value, bool withNull) = 0;
};
inline constexpr char16_t kOrvWordValue[] = u"ORVWord";
inline constexpr char16_t kOrvWordHintValue[] = u"ORVWordHint";

// What the model asks of the dialog window.
class PasswordDialogView {
 public:
  virtual ~PasswordDialogView() = default;
  // Destroys the previous mode's controls and creates these; false when that failed (the mode
  // change is then abandoned).
  virtual bool Layout(PasswordMode mode) = 0;
  virtual void ShowHintView(const WString& hint) = 0;  // also disables the Hint button
  virtual WString FieldText(int id) = 0;
  virtual void ShowText(const WString& text) = 0;           // plain message, OK only
  virtual void ShowSystemMessage(HResult code) = 0;         // message kind 0
  virtual void ShowError(HResult code) = 0;                 // message kind 1
  virtual void Close(int endCode) = 0;
};

class PasswordDialogModel {
 public:
  // makeOrvWord turns the password into the registry record (settings/orv_word.h).
  PasswordDialogModel(SettingsSession& session, PasswordRegistry& registry,
                      std::function<HResult(const WString&, WString*)> makeOrvWord);

  // The program's texts; the built-in ones until given.
  void SetTexts(const ui::TextService* texts) { texts_ = texts; }

  // The session's account for a password (added with the default record and week layout 0 when
  // there is none: a failure there is fatal, returned for the process to end with code 3), then
  // the enter or set layout. A failing HasPassword is shown and ends the dialog with 2.
  HResult Open(PasswordDialogView& view);
  void OnOk();
  void OnChange();
  void OnHint();
  void OnCancel();

  PasswordMode mode() const { return mode_; }
  WString Text(const char16_t* key, int fallback) const;

 private:
  void OkEnter();
  void OkSet();
  void OkChange();
  // Stores the password (and a hint that is not empty) and the registry values; false after
  // showing a failure.
  bool Store(const WString& password, const WString& hint);
  void Accept();
  bool IsValid(const WString& password);

  policy::PolicyClient& client() { return session_.client(); }

  SettingsSession& session_;
  PasswordRegistry& registry_;
  std::function<HResult(const WString&, WString*)> makeOrvWord_;
  PasswordDialogView* view_ = nullptr;
  const ui::TextService* texts_ = nullptr;
  PasswordMode mode_ = PasswordMode::kEnter;
  bool hintShown_ = false;
};

}  // namespace vardel::settings
