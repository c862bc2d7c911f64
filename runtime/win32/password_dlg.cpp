#include "runtime/win32/password_dlg.h"

#include <iterator>
#include <string>

#include "common/base/win32/wide.h"
#include "common/ui/skin_colors.h"
#include "common/ui/text_direction.h"
#include "common/ui/win32/message_dlg.h"
#include "kit/win32/accessible.h"
#include "runtime/runtime_skin.h"

namespace vardel::runtime::win {

using vardel::win::FromWide;
using vardel::win::Wide;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kColourKey = RGB(255, 0, 255);
constexpr int kCaptionPoints = 12;
constexpr int kCountdownPoints = 28;

// The labels of both templates and how they look; a template without one skips it.
struct LabelLook {
  int id;
  bool white;
  int points;  // 0: the dialog's font
};
constexpr LabelLook kLabels[7] = {
    {kIdPasswordCaption, true, kCaptionPoints}, {kIdExtraTimeCaption, true, kCaptionPoints},
    {kIdCountdownCaption, true, kCaptionPoints}, {kIdWarningTitle, true, kCaptionPoints},
    {kIdWarningMessage, true, kCaptionPoints},  {kIdVersionLabel, false, 0},
    {kIdCountdown, true, kCountdownPoints}};

}  // namespace

CLockDialog::CLockDialog(const LockDialogProfile& profile, const LockDialogSeams& seams)
    : CDialogSK(profile.templateId, seams.module ? seams.module : GetModuleHandleW(nullptr)),
      seams_(seams),
      model_(profile, *seams.session) {}

CLockDialog::~CLockDialog() {
  model_.Client().Release();  // before COM goes
}

void CLockDialog::ApplyLook() {
  HWND self = Hwnd();
  HINSTANCE module = Module();
  bigIcon_.reset(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kRuntimeIcon), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.reset(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kRuntimeIcon),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0)));
  SendMessageW(self, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(self, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

  SetWindowTextW(self, L"Vardel");
  EnableColorKey(kColourKey);

  for (size_t i = 0; i < std::size(kLabels); ++i) {
    const LabelLook& look = kLabels[i];
    if (GetDlgItem(self, look.id) == nullptr) continue;
    kit::CLabel& label = labels_[i];
    label.SubclassDlgItem(self, look.id);
    label.SetTransparent(true);
    // The field captions carry the accelerators of their fields.
    label.SetAccelerator(look.id == kIdPasswordCaption || look.id == kIdExtraTimeCaption);
    if (look.white) label.SetTextColor(ui::kTextOnImage);
    if (look.points) label.SetFontSize(look.points);
  }

  // The password field and the extra-time list in the captions' size: one size for the
  // captions and the fields beside them.
  LOGFONTW fieldFont = {};
  const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(self, WM_GETFONT, 0, 0));
  if (GetObjectW(dialogFont, sizeof fieldFont, &fieldFont) != 0) {
    const vardel::win::WindowDc screen(self);
    fieldFont.lfHeight = -MulDiv(kCaptionPoints, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
    fieldFont_.reset(CreateFontIndirectW(&fieldFont));
    for (int id : {kIdPassword, kIdExtraTimeList}) {
      if (HWND field = GetDlgItem(self, id)) {
        SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(fieldFont_.get()), TRUE);
      }
    }
  }

  SetBackgroundStyle(kit::BackgroundStyle::kStretch);
  SetBitmap(kLockBackground);
  first_.SubclassDlgItem(self, kIdFirstButton);
  second_.SubclassDlgItem(self, kIdSecondButton);
  const LockButtonImages images = LockButtons(*seams_.skin);
  for (kit::CButtonST* button : {&first_, &second_}) {
    if (images.shown) button->SetBitmaps(module, images.hover, kBlack, images.face, kWhite);
    button->SetPressedOffset(2);
    button->SetPill(true);
    button->SizeToContent();
  }
  // For screen readers: the fields named by their captions, the countdown by its caption with
  // the time left as its value.
  kit::DescribeField(GetDlgItem(self, kIdPassword), GetDlgItem(self, kIdPasswordCaption));
  if (HWND list = GetDlgItem(self, kIdExtraTimeList)) {
    kit::DescribeField(list, GetDlgItem(self, kIdExtraTimeCaption));
  }
  HWND countdownCaption = GetDlgItem(self, kIdCountdownCaption);
  HWND countdown = GetDlgItem(self, kIdCountdown);
  kit::DescribeAccessible(
      countdown, ROLE_SYSTEM_STATICTEXT, [countdownCaption] { return kit::AccessibleText(countdownCaption); },
      [countdown] { return kit::AccessibleText(countdown); });
  CenterWindow();
}

BOOL CLockDialog::OnInitDialog() {
  ApplyLook();
  const HResult hr = model_.Open(*this, *seams_.texts);
  if (Failed(hr)) {
    Fatal(hr);
    return FALSE;
  }
  return TRUE;  // the password field, first in the tab order, gets the focus
}

void CLockDialog::Fatal(HResult status) {
  ShowError(1, status);
  if (seams_.exitProcess) {
    seams_.exitProcess(kFatalExitCode);
  } else {
    ExitProcess(kFatalExitCode);
  }
  EndDialog(0);  // only reached when a test's seam returns
}

bool CLockDialog::OnCommand(WORD id, WORD notifyCode, HWND /*control*/) {
  switch (id) {
    case kIdFirstButton:
      if (notifyCode == BN_CLICKED) model_.OnFirstButton();
      return true;
    case kIdSecondButton:
      if (notifyCode == BN_CLICKED) model_.OnSecondButton();
      return true;
    case kIdPassword:
      if (notifyCode == EN_CHANGE) model_.OnInputChanged();
      return true;
    case kIdExtraTimeList:
      if (notifyCode == CBN_SELCHANGE) model_.OnInputChanged();
      return true;
    case IDOK:  // Enter without a default button: the first button, when it is enabled
      if (IsWindowEnabled(GetDlgItem(Hwnd(), kIdFirstButton))) model_.OnFirstButton();
      return true;
    case IDCANCEL:  // Escape and the close command leave the dialog open
      return true;
    default:
      return false;
  }
}

void CLockDialog::OnTimer(UINT_PTR timerId) { model_.OnTimer(static_cast<unsigned>(timerId)); }

void CLockDialog::SetItemText(int id, const WString& text) {
  // A text that reads from the right (Arabic, Persian) is drawn in that reading order, so the
  // ":" appended to a caption ends it on its left; the kit's label and button honour the style.
  HWND item = GetDlgItem(Hwnd(), id);
  const LONG_PTR exStyle = GetWindowLongPtrW(item, GWL_EXSTYLE);
  const LONG_PTR wanted =
      ui::IsRightToLeftText(text) ? exStyle | WS_EX_RTLREADING : exStyle & ~LONG_PTR{WS_EX_RTLREADING};
  if (wanted != exStyle) SetWindowLongPtrW(item, GWL_EXSTYLE, wanted);
  SetDlgItemTextW(Hwnd(), id, Wide(text));
  if (id == kIdCountdown) NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, item, OBJID_CLIENT, CHILDID_SELF);
}

void CLockDialog::AddListEntry(const WString& text) {
  SendDlgItemMessageW(Hwnd(), kIdExtraTimeList, CB_ADDSTRING, 0,
                      reinterpret_cast<LPARAM>(Wide(text)));
}

void CLockDialog::SelectListEntry(int index) {
  SendDlgItemMessageW(Hwnd(), kIdExtraTimeList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CLockDialog::EnableItem(int id, bool enabled) {
  EnableWindow(GetDlgItem(Hwnd(), id), enabled ? TRUE : FALSE);
}

WString CLockDialog::PasswordText() {
  HWND edit = GetDlgItem(Hwnd(), kIdPassword);
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return WString();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(edit, text.data(), length + 1);
  return FromWide(text.c_str(), static_cast<size_t>(got < 0 ? 0 : got));
}

int CLockDialog::SelectedListEntry() {
  HWND list = GetDlgItem(Hwnd(), kIdExtraTimeList);
  if (list == nullptr) return -1;
  const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void CLockDialog::StartTimer(unsigned id) { SetTimer(Hwnd(), id, seams_.tickMilliseconds, nullptr); }

void CLockDialog::StopTimer(unsigned id) { KillTimer(Hwnd(), id); }

void CLockDialog::ShowError(int kind, HResult code) {
  ui::win::CMessageDlg message(ui::win::RuntimeMessageDlg(), *seams_.texts, *seams_.skin, Module());
  message.SetErrorCode(kind, code);
  message.DoModal(Hwnd());
}

void CLockDialog::Close(int endCode) { EndDialog(endCode); }

}  // namespace vardel::runtime::win
