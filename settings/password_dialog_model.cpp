/*
 * Runs the password dialog: decides which controls it shows, checks what was typed and stores a
 * new password. Open gets the account through the session and picks the enter or set mode; the
 * mode then steers OnOk to the handler that reads the matching fields. The set and change handlers
 * end in Store, which hands the password to the policy client before the registry, and then in
 * Accept. Open has to come first, because the handlers use the view it keeps without checking it.
 */
#include "settings/password_dialog_model.h"

#include "settings/settings_ids.h"

namespace vardel::settings {

namespace {

// The true at the end is the colon flag, so the text of a label is shown with a colon after it.
ControlSpec Label(int id, int l, int t, int r, int b, const char16_t* key, int fallback) {
  return {id, ControlKind::kLabel, {l, t, r, b}, key, fallback, true};
}
// A field carries no text of its own, hence the null key; its caption is a separate label control
// beside it.
ControlSpec Edit(int id, ControlKind kind, int l, int t, int r, int b) {
  return {id, kind, {l, t, r, b}, nullptr, 0, false};
}
ControlSpec Button(int id, int l, int t, int r, int b, const char16_t* key, int fallback) {
  return {id, ControlKind::kButton, {l, t, r, b}, key, fallback, false};
}

// Scales the edges rather than the widths, and multiplies before the integer division. At 120 dpi
// the Hint button's left edge 339 becomes 40680 / 96 = 423 and its right edge 395 becomes 47400 /
// 96 = 493, so it is 70 pixels wide; dividing 120 by 96 first would give 1 and no scaling.
std::vector<ControlSpec> Scaled(std::vector<ControlSpec> specs, int dpiX, int dpiY) {
  for (ControlSpec& s : specs) {
    s.rect = {s.rect.left * dpiX / 96, s.rect.top * dpiY / 96, s.rect.right * dpiX / 96,
              s.rect.bottom * dpiY / 96};
  }
  return specs;
}

}  // namespace

// The set and change layouts give the captions 192 pixels: "Confirm New Password:" and its
// translations fit there at the dialog's size (in 126 they were drawn smaller than the others).
// The Hint button is 56 pixels wide: "ヒント(&I)" with its accelerator needs more than 41.
std::vector<ControlSpec> PasswordLayout(PasswordMode mode, int dpiX, int dpiY) {
  std::vector<ControlSpec> specs;
  const ControlKind pw = ControlKind::kPasswordEdit;
  switch (mode) {
    case PasswordMode::kEnter:
      specs = {Label(kIdPwPasswordLabel, 8, 20, 92, 36, u"PASSWORD", kStrPassword),
               Edit(kIdPwPassword, pw, 100, 20, 330, 44),
               Button(kIdPwHint, 339, 20, 339 + 56, 20 + 23, u"HINT", kStrHint)};
      break;
    case PasswordMode::kSet:
      specs = {Label(kIdPwPasswordLabel, 8, 20, 200, 36, u"PASSWORD", kStrPassword),
               Edit(kIdPwPassword, pw, 208, 20, 488, 44),
               Label(kIdPwConfirmLabel, 8, 46, 200, 62, u"CONFIRM_NEW_PASSWORD", kStrConfirmNewPassword),
               Edit(kIdPwConfirm, pw, 208, 46, 488, 70),
               Label(kIdPwHintLabel, 8, 72, 200, 88, u"PASSWORD_HINT", kStrPasswordHint),
               Edit(kIdPwHintEdit, ControlKind::kHintEdit, 208, 72, 488, 96)};
      break;
    case PasswordMode::kChange:
      specs = {Label(kIdPwCurrentLabel, 8, 20, 200, 36, u"CURRENT_PASSWORD", kStrCurrentPassword),
               Edit(kIdPwCurrent, pw, 208, 20, 488, 44),
               Label(kIdPwPasswordLabel, 8, 46, 200, 62, u"NEW_PASSWORD", kStrNewPassword),
               Edit(kIdPwPassword, pw, 208, 46, 488, 70),
               Label(kIdPwConfirmLabel, 8, 72, 200, 88, u"CONFIRM_NEW_PASSWORD", kStrConfirmNewPassword),
               Edit(kIdPwConfirm, pw, 208, 72, 488, 96),
               Label(kIdPwHintLabel, 8, 98, 200, 114, u"PASSWORD_HINT", kStrPasswordHint),
               Edit(kIdPwHintEdit, ControlKind::kHintEdit, 208, 98, 488, 122)};
      break;
  }
  // This button leads to the change mode, so that mode does not list it; OK and Cancel keep their
  // places there.
  if (mode != PasswordMode::kChange) {
    specs.push_back(Button(kIdPwChange, 281, 129, 353, 155, u"CHANGE", kStrChange));
  }
  specs.push_back(Button(kIdPwOk, 358, 129, 430, 155, u"OK", kStrOk));
  specs.push_back(Button(kIdPwCancel, 435, 129, 507, 155, u"CANCEL", kStrCancel));
  return Scaled(std::move(specs), dpiX, dpiY);
}

// Lies below the enter mode's password row, which ends at 44, and reuses the ids of the hint label
// and field of the set and change layouts. The enter layout lists neither id, so they do not clash
// there.
std::vector<ControlSpec> HintViewLayout(int dpiX, int dpiY) {
  return Scaled({Label(kIdPwHintLabel, 8, 46, 92, 62, u"PASSWORD_HINT", kStrPasswordHint),
                 Edit(kIdPwHintEdit, ControlKind::kHintView, 100, 46, 380, 94)},
                dpiX, dpiY);
}

PasswordDialogModel::PasswordDialogModel(SettingsSession& session, PasswordRegistry& registry,
                                         std::function<HResult(const WString&, WString*)> makeOrvWord)
    : session_(session),
      registry_(registry),
      makeOrvWord_(std::move(makeOrvWord)) {}

WString PasswordDialogModel::Text(const char16_t* key, int fallback) const {
  static const ui::TextService kBuiltIn;
  return (texts_ ? *texts_ : kBuiltIn).Text(key, fallback);
}

HResult PasswordDialogModel::Open(PasswordDialogView& view) {
  view_ = &view;
  int32_t id = 0;
  HResult hr = session_.AccountForPassword(&id);
  if (Failed(hr)) return hr;
  int32_t has = 0;
  hr = client().HasPassword(id, &has);
  if (Failed(hr)) {
    view.ShowError(hr);
    view.Close(2);
    // The failure was shown and the dialog closed, so the caller must not treat it as the fatal
    // kind.
    return kSOk;
  }
  mode_ = has ? PasswordMode::kEnter : PasswordMode::kSet;
  view.Layout(mode_);
  return kSOk;
}

// A check that itself fails counts as an invalid password.
bool PasswordDialogModel::IsValid(const WString& password) {
  int32_t valid = 0;
  return Succeeded(policy::IsValidPassword(password, &valid)) && valid == 1;
}

void PasswordDialogModel::OnOk() {
  switch (mode_) {
    case PasswordMode::kEnter: OkEnter(); break;
    case PasswordMode::kSet: OkSet(); break;
    case PasswordMode::kChange: OkChange(); break;
  }
}

void PasswordDialogModel::OkEnter() {
  const WString typed = view_->FieldText(kIdPwPassword);
  // OK on an empty field does nothing: no message, and no password check.
  if (typed.empty()) return;
  int32_t matches = 0;
  const HResult hr = client().CheckPassword(client().accountId(), typed, &matches);
  if (Failed(hr)) {
    view_->ShowError(hr);
  } else if (matches) {
    view_->Close(1);
  } else {
    view_->ShowText(Text(u"MSG_PASSWORD_INCORRECT", kStrPasswordIncorrect));
  }
}

void PasswordDialogModel::OkSet() {
  const WString password = view_->FieldText(kIdPwPassword);
  const WString confirm = view_->FieldText(kIdPwConfirm);
  // An empty field and two different entries share one refusal here, whereas the change mode tells
  // them apart. The validity check comes after, so it sees one agreed password.
  if (password.empty() || confirm.empty() || password != confirm) {
    view_->ShowSystemMessage(kRefusedInvalidData);
    return;
  }
  if (!IsValid(password)) {
    view_->ShowSystemMessage(kRefusedBadPassword);
    return;
  }
  if (Store(password, view_->FieldText(kIdPwHintEdit))) Accept();
}

// The current password is settled before the new fields are read, so a wrong one is reported
// whatever else was typed. Each refusal returns with the dialog still open.
void PasswordDialogModel::OkChange() {
  const WString current = view_->FieldText(kIdPwCurrent);
  if (current.empty() || !IsValid(current)) {
    view_->ShowSystemMessage(kRefusedBadPassword);
    return;
  }
  int32_t matches = 0;
  const HResult hr = client().CheckPassword(client().accountId(), current, &matches);
  if (Failed(hr)) {
    view_->ShowSystemMessage(hr);
    return;
  }
  if (!matches) {
    view_->ShowSystemMessage(kRefusedWrongPassword);
    return;
  }
  const WString password = view_->FieldText(kIdPwPassword);
  const WString confirm = view_->FieldText(kIdPwConfirm);
  if (password.empty() || confirm.empty()) {
    view_->ShowSystemMessage(kRefusedBadPassword);
    return;
  }
  if (password != confirm) {
    view_->ShowText(Text(u"MSG_NOT_MATCH", kStrNotMatch));
    return;
  }
  if (!IsValid(password)) {
    view_->ShowSystemMessage(kRefusedBadPassword);
    return;
  }
  // Tested last, so the new password is already confirmed and valid here; reusing the current one
  // is refused with the same code as a wrong current password.
  if (password == current) {
    view_->ShowSystemMessage(kRefusedWrongPassword);
    return;
  }
  if (Store(password, view_->FieldText(kIdPwHintEdit))) Accept();
}

// One status runs through all the steps, so the first failure skips the rest and is the one shown.
// The registry record is made only once the client has accepted the password.
bool PasswordDialogModel::Store(const WString& password, const WString& hint) {
  HResult hr = hint.empty() ? client().SetPassword(password)
                            : client().SetPasswordAndHint(password, hint);
  WString orvWord;
  if (Succeeded(hr)) hr = makeOrvWord_(password, &orvWord);
  if (Succeeded(hr)) hr = registry_.WriteString(kOrvWordValue, orvWord, true);
  if (Succeeded(hr) && !hint.empty()) hr = registry_.WriteString(kOrvWordHintValue, hint, false);
  if (Failed(hr)) {
    view_->ShowSystemMessage(hr);
    return false;
  }
  return true;
}

// The warning is shown before Close, while the dialog still exists; end code 1 is what the main
// window takes as accepted.
void PasswordDialogModel::Accept() {
  view_->ShowText(Text(u"MSG_PASSWORD_WARNING", kStrPasswordWarning));
  view_->Close(1);
}

void PasswordDialogModel::OnChange() {
  if (mode_ == PasswordMode::kChange) return;
  // The mode follows only a layout that succeeded, since OnOk chooses the fields to read by it.
  if (view_->Layout(PasswordMode::kChange)) mode_ = PasswordMode::kChange;
}

void PasswordDialogModel::OnHint() {
  if (hintShown_ || mode_ == PasswordMode::kChange) return;
  WString hint;
  // A hint that cannot be read is shown as an empty one, without an error message.
  if (Failed(client().GetPasswordHint(client().accountId(), &hint))) hint.clear();
  hintShown_ = true;
  view_->ShowHintView(hint);
  mode_ = PasswordMode::kEnter;
}

void PasswordDialogModel::OnCancel() { view_->Close(2); }

}  // namespace vardel::settings
