/*
 * Shows the password dialog and carries out what its model decides. Button clicks go to the model,
 * which answers through the PasswordDialogView methods: Layout rebuilds the controls for a mode,
 * FieldText reads a field, and the Show and Close methods report or end. The controls made at run
 * time are tracked in created_, with their label and button wrappers beside them, so that the next
 * Layout can remove them. The Hint button comes from the template and outlives these rebuilds.
 */
#include "settings/win32/password_dlg.h"

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/skin_colors.h"
#include "common/ui/win32/message_dlg.h"
#include "kit/win32/accessible.h"
#include "settings/settings_ids.h"
#include "settings/settings_skin.h"
#include "settings/win32/orv_word_bcrypt.h"

namespace vardel::settings::win {

using vardel::win::FromWide;
using vardel::win::Wide;

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
}  // namespace

// Stores value as REG_SZ and returns the registry status as an HResult. withNull decides whether
// the terminator counts in the stored size: "abc" takes 8 bytes with it and 6 without. A missing
// key is reported as an error.
HResult VardelKeyRegistry::WriteString(const WString& name, const WString& value, bool withNull) {
  vardel::win::UniqueHKey key;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVardelKey, 0, KEY_ALL_ACCESS, key.put());
  if (status != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(status));
  const DWORD bytes = static_cast<DWORD>((value.size() + (withNull ? 1 : 0)) * sizeof(char16_t));
  status = RegSetValueExW(key.get(), Wide(name), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  return HResultFromWin32(static_cast<Win32Error>(status));
}

// registry_ is declared before model_ in the class and so is already constructed when the model
// receives it. Keep that order.
CPasswordDlg::CPasswordDlg(const PasswordDlgSeams& seams, SettingsSession& session)
    : CDialogSK(kPasswordTemplate, seams.module ? seams.module : GetModuleHandleW(nullptr)),
      seams_(seams),
      model_(session, registry_, MakeOrvWordText) {}

CPasswordDlg::~CPasswordDlg() = default;

BOOL CPasswordDlg::OnInitDialog() {
  {
    // The density must be known before the model opens, because Layout and ShowHintView scale
    // their rectangles by it. The inner block releases the screen DC straight away.
    const vardel::win::WindowDc screen(nullptr);
    dpiX_ = GetDeviceCaps(screen.get(), LOGPIXELSX);
    dpiY_ = GetDeviceCaps(screen.get(), LOGPIXELSY);
  }
  model_.SetTexts(seams_.texts);
  hint_.SubclassDlgItem(Hwnd(), kIdPwHint);
  const HResult hr = model_.Open(*this);
  // On failure the error is shown while the dialog still exists, then the dialog ends. fatal_
  // keeps the status, so that the caller can read it through FatalStatus afterwards.
  if (Failed(hr)) {
    fatal_ = hr;
    ShowError(hr);
    EndDialog(kFatalExitCode);
    return TRUE;
  }
  ApplySkin();
  CenterWindow();
  return FALSE;  // the focus is set by the layout
}

// Layout calls this after each rebuild, since newly made buttons have no face yet. hint_ is
// skinned separately because it is not in buttons_.
void CPasswordDlg::ApplySkin() {
  const ui::Skin& look = *seams_.skin;
  SetBackgroundStyle(kit::BackgroundStyle::kTopLeft);
  SetBitmap(PasswordBackground(look));
  EnableEasyMove(true);
  auto skin = [&](kit::CButtonST& b) {
    b.SetBitmaps(Module(), ButtonHoverImage(look), RGB(0, 0, 0), PasswordButtonFace(), kWhite);
    b.SetPill(true);
  };
  for (auto& b : buttons_) skin(*b);
  skin(hint_);
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

// Removes what Create made. Windows that ShowHintView has already destroyed are skipped by the
// IsWindow test. When a window cannot be destroyed the lists stay as they are and Layout gives up
// with false. The wrappers are released only after their windows are gone.
bool CPasswordDlg::DestroyCreated() {
  for (HWND h : created_) {
    if (IsWindow(h) && !DestroyWindow(h)) return false;
  }
  created_.clear();
  labels_.clear();
  buttons_.clear();
  return true;
}

void CPasswordDlg::Create(const ControlSpec& s) {
  HWND self = Hwnd();
  // A control made with CreateWindowExW starts with the system font, so the dialog's own font is
  // fetched here and sent to it below.
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(self, WM_GETFONT, 0, 0));
  const int w = s.rect.right - s.rect.left, h = s.rect.bottom - s.rect.top;
  HWND control = nullptr;
  WString text;
  if (s.key) {
    text = model_.Text(s.key, s.fallback);
    if (s.colon && !text.empty()) text += u":";
  }
  const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id));
  switch (s.kind) {
    case ControlKind::kLabel:
      control = CreateWindowExW(0, L"STATIC", Wide(text), WS_CHILD | WS_VISIBLE | SS_RIGHT,
                                s.rect.left, s.rect.top, w, h, self, id, Module(), nullptr);
      break;
    case ControlKind::kPasswordEdit:
    case ControlKind::kHintEdit:
    case ControlKind::kHintView: {
      DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
      if (s.kind == ControlKind::kPasswordEdit) style |= ES_PASSWORD;
      // The hint view replaces the whole style: it is disabled and has no tab stop, so the user
      // can read the hint but neither edit it nor tab to it.
      if (s.kind == ControlKind::kHintView) style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_DISABLED;
      control = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, s.rect.left, s.rect.top, w,
                                h, self, id, Module(), nullptr);
      SendMessageW(control, EM_LIMITTEXT,
                   s.kind == ControlKind::kPasswordEdit ? kPasswordEditChars : kHintEditChars, 0);
      break;
    }
    case ControlKind::kButton:
      if (s.id == kIdPwHint) {  // the template's button, moved
        control = GetDlgItem(self, kIdPwHint);
        MoveWindow(control, s.rect.left, s.rect.top, w, h, TRUE);
        // Tab in reading order: after the field it stands beside, not first (as in the template).
        if (!created_.empty()) {
          SetWindowPos(control, created_.back(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        if (!text.empty()) SetWindowTextW(control, Wide(text));
        // Leaving here keeps the template's button out of created_, so DestroyCreated never
        // destroys it. It also skips the font and the wrapper, which hint_ already provides.
        return;
      }
      control = CreateWindowExW(0, L"BUTTON", Wide(text),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, s.rect.left,
                                s.rect.top, w, h, self, id, Module(), nullptr);
      break;
  }
  if (control == nullptr) return;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  created_.push_back(control);
  // The search runs backwards and starts one before the newest entry, which is the field itself.
  // With label, field, label, field the second field thus takes the second label. A layout must
  // therefore list a label ahead of its field.
  if (s.kind == ControlKind::kPasswordEdit || s.kind == ControlKind::kHintEdit) {
    // Named by the label laid out before it.
    for (auto it = created_.rbegin() + 1; it != created_.rend(); ++it) {
      wchar_t className[16] = {};
      GetClassNameW(*it, className, 16);
      if (lstrcmpiW(className, L"Static") == 0) {
        kit::DescribeField(control, *it);
        break;
      }
    }
  }
  // The wrapper attaches to the window found by its id, so the control must exist by now, and its
  // id must not be shared with another child of the dialog.
  if (s.kind == ControlKind::kLabel) {
    auto label = std::make_unique<kit::CLabel>();
    label->SubclassDlgItem(self, s.id);
    label->SetTransparent(true);
    label->SetTextColor(ui::kTextOnImage);
    label->SetFitToWidth(true);
    label->SetAccelerator(true);
    labels_.push_back(std::move(label));
  } else if (s.kind == ControlKind::kButton) {
    auto button = std::make_unique<kit::CButtonST>();
    button->SubclassDlgItem(self, s.id);
    buttons_.push_back(std::move(button));
  }
}

// Rebuilds the dialog for mode. The old controls go first because the layouts reuse ids and
// GetDlgItem would otherwise find a leftover. Focus and skin come last, as they need the new
// controls.
bool CPasswordDlg::Layout(PasswordMode mode) {
  if (!DestroyCreated()) return false;
  const std::vector<ControlSpec> specs = PasswordLayout(mode, dpiX_, dpiY_);
  for (const ControlSpec& s : specs) Create(s);
  // The Hint button: moved in the enter mode, at its template place in the set mode, hidden in
  // the change mode.
  ShowWindow(GetDlgItem(Hwnd(), kIdPwHint), mode == PasswordMode::kChange ? SW_HIDE : SW_SHOW);
  // In the enter mode Create has already set the button's text from its control spec. The other
  // modes take the general hint text, and an empty one leaves the button as it is.
  if (mode != PasswordMode::kEnter) {
    const WString text = model_.Text(u"HINT", kStrHint);
    if (!text.empty()) SetDlgItemTextW(Hwnd(), kIdPwHint, Wide(text));
  }
  SetFocus(GetDlgItem(Hwnd(), mode == PasswordMode::kChange ? kIdPwCurrent : kIdPwPassword));
  ApplySkin();
  return true;
}

// Adds the read-only hint to the current layout without a rebuild. The handles of the destroyed
// label and field stay in created_ until DestroyCreated passes over them.
void CPasswordDlg::ShowHintView(const WString& hint) {
  HWND self = Hwnd();
  // In the set mode the view takes the place of that mode's hint label and field.
  for (int id : {kIdPwHintLabel, kIdPwHintEdit}) {
    if (HWND old = GetDlgItem(self, id)) DestroyWindow(old);
  }
  for (const ControlSpec& s : HintViewLayout(dpiX_, dpiY_)) Create(s);
  SetDlgItemTextW(self, kIdPwHintEdit, Wide(hint));
  EnableWindow(GetDlgItem(self, kIdPwHint), FALSE);
  // The Hint button has just been disabled and may hold the focus, where key presses would be
  // lost, so the focus moves to the password field.
  SetFocus(GetDlgItem(self, kIdPwPassword));
}

// A control that the present mode does not have reads as empty text. The buffer holds 63
// characters and the terminator; longer text is cut there.
WString CPasswordDlg::FieldText(int id) {
  HWND field = GetDlgItem(Hwnd(), id);
  if (field == nullptr) return WString();
  wchar_t text[64] = {};
  GetWindowTextW(field, text, 64);
  return FromWide(text);
}

// The box is modal over this dialog, so the model continues only after the user has closed it.
void CPasswordDlg::ShowText(const WString& text) {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetMessageText(text, 0);
  box.DoModal(Hwnd());
}

void CPasswordDlg::ShowSystemMessage(HResult code) {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetErrorCode(0, code);
  box.DoModal(Hwnd());
}

void CPasswordDlg::ShowError(HResult code) {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetErrorCode(1, code);
  box.DoModal(Hwnd());
}

void CPasswordDlg::Close(int endCode) { EndDialog(endCode); }

bool CPasswordDlg::OnCommand(WORD id, WORD notifyCode, HWND) {
  // BN_CLICKED is 0, which is also the code that Enter and Esc arrive with as IDOK and IDCANCEL.
  // Edit notifications such as EN_CHANGE have other codes and stop here.
  if (notifyCode != BN_CLICKED) return false;
  switch (id) {
    case IDOK:  // Enter
    case kIdPwOk: model_.OnOk(); return true;
    case kIdPwChange: model_.OnChange(); return true;
    case kIdPwHint: model_.OnHint(); return true;
    case IDCANCEL:
    case kIdPwCancel: model_.OnCancel(); return true;
    default: return false;
  }
}

}  // namespace vardel::settings::win
