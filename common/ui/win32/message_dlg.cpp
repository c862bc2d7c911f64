/*
 * Shows the message box by applying the decisions of MessageDlgModel to Win32 controls.
 * SetErrorCode or SetMessageText stores the message in the model before the dialog opens;
 * OnInitDialog then asks the model once for the finished look and applies images, texts and
 * reading order. A later setter call changes the model but not the open window.
 */
#include "common/ui/win32/message_dlg.h"

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/text_direction.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"

namespace vardel::ui::win {

using vardel::win::FromWide;
using vardel::win::Wide;

bool Win32SystemMessages::Lookup(HResult code, WString* text) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function expects the address of the pointer, passed as if it were the
  // buffer, and the result must be freed with LocalFree. No arguments are supplied, so inserts
  // such as %1 have to be ignored.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  const vardel::win::UniqueLocalPtr<wchar_t> owned(buffer);  // freed also when FromWide throws
  if (length == 0 || buffer == nullptr) return false;
  *text = FromWide(buffer, length);
  return true;
}

CMessageDlg::CMessageDlg(const MessageDlgProgram& program, const TextService& texts,
                         const Skin& skin, HINSTANCE module)
    : CDialogSK(kMessageDlgTemplate, module ? module : GetModuleHandleW(nullptr)),
      texts_(texts),
      model_(program.profile, skin) {}

void CMessageDlg::SetErrorCode(int kind, HResult code) {
  model_.SetErrorCode(kind, code, systemMessages_);
}

HResult CMessageDlg::SetMessageText(const WString& text, int style) {
  return model_.SetMessageText(text, style);
}

BOOL CMessageDlg::OnInitDialog() {
  const MessageDlgLook look = model_.Open(texts_);

  HWND self = Hwnd();
  ok_.SubclassDlgItem(self, IDOK);
  cancel_.SubclassDlgItem(self, IDCANCEL);
  SetBackgroundStyle(kit::BackgroundStyle::kTopLeft);
  // An unthemed dialog skips all images and the pill shape.
  if (look.skinned) {
    SetBitmap(look.background);
    for (kit::CButtonST* button : {&ok_, &cancel_}) {
      button->SetBitmaps(Module(), look.hoverImage, kHoverTransparent, look.faceImage, kFaceTransparent);
      button->SetPill(true);
    }
  }
  message_.SubclassDlgItem(self, kMessageLabelId);
  message_.SetTransparent(true);
  message_.SetTextColor(look.messageColor);
  message_.SetFontSize(kMessagePointSize);
  message_.SetText(Wide(look.message));
  for (kit::CButtonST* button : {&ok_, &cancel_}) {
    button->SetPressedOffset(2);
    button->SizeToContent();
  }
  // Cancel is hidden, not destroyed, so the steps below can treat both buttons alike.
  ShowWindow(GetDlgItem(self, IDCANCEL), look.cancelVisible ? SW_SHOW : SW_HIDE);
  SetDlgItemTextW(self, IDOK, Wide(look.okText));
  SetDlgItemTextW(self, IDCANCEL, Wide(look.cancelText));
  // Arabic and Persian texts read from the right: each control whose text does is given the
  // right-to-left reading order (the message also its right edge), so that the punctuation and
  // numbers around the words land where a reader of the script expects them.
  const struct {
    int id;
    const WString& text;
    LONG_PTR rightToLeftStyle;
  } readingOrder[] = {{kMessageLabelId, look.message, WS_EX_RTLREADING | WS_EX_RIGHT},
                      {IDOK, look.okText, WS_EX_RTLREADING},
                      {IDCANCEL, look.cancelText, WS_EX_RTLREADING}};
  for (const auto& control : readingOrder) {
    // Each text is judged by itself: an Arabic message above an "OK" button changes only the
    // message control.
    if (!IsRightToLeftText(control.text)) continue;
    HWND hwnd = GetDlgItem(self, control.id);
    // The bits are added to the current extended style, which keeps those the control already has.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | control.rightToLeftStyle);
    // Changing the style does not repaint the control, so it is invalidated to be drawn in the new
    // order.
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return TRUE;
}

}  // namespace vardel::ui::win
