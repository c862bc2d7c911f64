/*
 * Works out what a message dialog shows, apart from any window code. A caller sets the message
 * from an error code or as plain text, and Open then combines it with button texts, Cancel's
 * visibility and skin images. The profile holds what differs between the two programs.
 */
#include "common/ui/message_dialog_model.h"

#include <cstdio>

#include "resources/runtime/resource_ids.h"
#include "resources/settings/resource_ids.h"

namespace vardel::ui {

const MessageDlgProfile kRuntimeMessageDlg = {WICKMERE_IDS_OK, WICKMERE_IDS_CANCEL, kRuntimeImages,
                                              false};
const MessageDlgProfile kSettingsMessageDlg = {BRENMOOR_IDS_OK, BRENMOOR_IDS_CANCEL, kSettingsImages,
                                               true};

WString MessageDlgModel::ComErrorFallback(HResult code) {
  const uint32_t v = static_cast<uint32_t>(code);
  char buffer[48];
  // 0x80040205 gives "IDispatch error #5"; 0x80040200 itself lies below the range and is reported
  // as unknown.
  if (v >= 0x80040201u && v <= 0x8004FFFFu) {
    std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(v - 0x80040200u));
  } else {
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(v));
  }
  return FromUtf8(buffer);
}

void MessageDlgModel::SetErrorCode(int kind, HResult code, SystemMessages& messages) {
  // Clears the style of an earlier SetMessageText, which would otherwise still decide whether
  // Cancel shows.
  style_ = 0;
  WString text;
  const bool known = messages.Lookup(code, &text);
  if (kind == 1) {
    if (!known) {
      message_ = ComErrorFallback(code);
      return;
    }
    // Removes one line end at most, "\n" or "\r\n". Other kinds skip this and keep the text as
    // looked up.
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
  // Refused before anything is stored, so the earlier message and style remain.
  if (!profile_.hasSetMessageText) return kENotImpl;
  message_ = text;
  style_ = style;
  return kSOk;
}

MessageDlgLook MessageDlgModel::Open(const TextService& texts) const {
  MessageDlgLook look;
  look.message = message_;
  look.okText = texts.Text(u"OK", profile_.okFallback);
  look.cancelText = texts.Text(u"CANCEL", profile_.cancelFallback);
  look.cancelVisible = ShowsCancel(style_);
  look.skinned = skin_.Themed();
  look.messageColor = look.skinned ? kMessageTextColor : 0x00000000;
  // Without a theme the image fields keep their defaults.
  if (look.skinned) {
    look.background = skin_.Pick(profile_.images.messageBackground);
    look.hoverImage = skin_.Pick(profile_.images.buttonHover);
    look.faceImage = profile_.images.faceLight;
  }
  return look;
}

}  // namespace vardel::ui
