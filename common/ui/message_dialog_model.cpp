#include "common/ui/message_dialog_model.h"

#include <cstdio>

#include "common/ui/theme.h"
#include "resources/runtime/resource_ids.h"
#include "resources/settings/resource_ids.h"

namespace vardel::ui {

const MessageDlgProfile kRuntimeMessageDlg = {
    WICKMERE_IDS_OK,
    WICKMERE_IDS_CANCEL,
    {WICKMERE_IDB_MESSAGE_BLUE, WICKMERE_IDB_MESSAGE_ORANGE, WICKMERE_IDB_MESSAGE_GREEN,
     WICKMERE_IDB_MESSAGE_RED},
    {WICKMERE_IDB_HOVER_BLUE, WICKMERE_IDB_HOVER_ORANGE, WICKMERE_IDB_HOVER_GREEN,
     WICKMERE_IDB_HOVER_RED},
    WICKMERE_IDB_FACE_LIGHT,
    false};
const MessageDlgProfile kSettingsMessageDlg = {
    BRENMOOR_IDS_OK,
    BRENMOOR_IDS_CANCEL,
    {BRENMOOR_IDB_MESSAGE_BLUE, BRENMOOR_IDB_MESSAGE_ORANGE, BRENMOOR_IDB_MESSAGE_GREEN,
     BRENMOOR_IDB_MESSAGE_RED},
    {BRENMOOR_IDB_HOVER_BLUE, BRENMOOR_IDB_HOVER_ORANGE, BRENMOOR_IDB_HOVER_GREEN,
     BRENMOOR_IDB_HOVER_RED},
    BRENMOOR_IDB_FACE_LIGHT,
    true};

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
  look.skinned = IsThemed(themeColor_);
  look.messageColor = look.skinned ? kMessageTextColor : 0x00000000;
  if (look.skinned) {
    look.background = profile_.background[themeColor_];
    look.hoverImage = profile_.hoverImage[themeColor_];
    look.faceImage = profile_.faceImage;
  }
  return look;
}

}  // namespace vardel::ui
