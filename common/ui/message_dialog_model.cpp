#include "common/ui/message_dialog_model.h"

#include <cstdio>

namespace vardel::ui {

const MessageDlgProfile kRuntimeMessageDlg = {1106, 1104, {164, 166, 165, 171},
                                              {151, 153, 152, 167}, 172, false};
const MessageDlgProfile kSettingsMessageDlg = {1116, 1117, {172, 174, 173, 194},
                                               {170, 163, 171, 193}, 199, true};

WString MessageDlgModel::ComErrorFallback(HResult code) {
  const uint32_t v = static_cast<uint32_t>(code);
  char buffer[48];
  if (v >= 0x80040201u && v <= 0x8004FFFFu) {
    std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(v - 0x80040200u));
  } else {
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(v));
  }
  return FromUtf8(buffer);
}

void MessageDlgModel::SetErrorCode(int kind, HResult code, SystemMessages& messages) {
  style_ = 0;
  WString text;
  const bool known = messages.Lookup(code, &text);
  if (kind == 1) {
    if (!known) {
      message_ = ComErrorFallback(code);
      return;
    }
    if (!text.empty() && text.back() == u'\n') {
      text.pop_back();
      if (!text.empty() && text.back() == u'\r') text.pop_back();
    }
    message_ = std::move(text);
    return;
  }
  if (!known) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Error 0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(code)));
    text = FromUtf8(buffer);
  }
  message_ = std::move(text);
}

HResult MessageDlgModel::SetMessageText(const WString& text, int style) {
  if (!profile_.hasSetMessageText) return kENotImpl;
  message_ = text;
  style_ = style;
  return kSOk;
}

MessageDlgLook MessageDlgModel::Open(const CLanguageFile& language, StringTable* strings) const {
  MessageDlgLook look;
  look.message = message_;
  look.okText = language.GetText(u"OK", profile_.okFallback, strings);
  look.cancelText = language.GetText(u"CANCEL", profile_.cancelFallback, strings);
  look.cancelVisible = ShowsCancel(style_);
  look.skinned = themeColor_ >= 0 && themeColor_ <= 3;
  look.messageColor = look.skinned ? kMessageTextColor : 0x00000000;
  if (look.skinned) {
    look.background = profile_.background[themeColor_];
    look.hoverImage = profile_.hoverImage[themeColor_];
    look.faceImage = profile_.faceImage;
  }
  return look;
}

}  // namespace vardel::ui
