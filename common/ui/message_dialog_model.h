#pragma once
// The decisions of CMessageDlg, the message box of both programs: the message for a status code,
// which buttons show, their texts and the skin images. The Win32 view only applies them.
#include <cstdint>

#include "common/base/status.h"
#include "common/base/text.h"
#include "common/ui/skin.h"
#include "common/ui/text_service.h"
#include "resources/common/message_dialog_ids.h"

namespace vardel::ui {

// What differs between the two programs' message dialogs.
struct MessageDlgProfile {
  int okFallback;          // string number of the OK text
  int cancelFallback;      // string number of the Cancel text
  const ProgramImages& images;  // background and button images per theme, white face
  bool hasSetMessageText;  // the settings program asks questions with it
};

extern const MessageDlgProfile kRuntimeMessageDlg;
extern const MessageDlgProfile kSettingsMessageDlg;

constexpr int kMessageDlgTemplate = VARDEL_IDD_MESSAGE;
constexpr int kMessageLabelId = VARDEL_IDC_MESSAGE_TEXT;
constexpr uint32_t kMessageTextColor = kTextOnImage;
constexpr int kMessagePointSize = 16;
constexpr uint32_t kHoverTransparent = 0x00000000;  // black
constexpr uint32_t kFaceTransparent = 0x00FFFFFF;   // white

// The system's message texts for status codes.
class SystemMessages {
 public:
  virtual ~SystemMessages() = default;
  // The system text for code in the user's default language, inserts left as written; false when
  // the system has none.
  virtual bool Lookup(HResult code, WString* text) = 0;
};

// Everything the view applies when the dialog opens.
struct MessageDlgLook {
  WString message;
  WString okText;
  WString cancelText;
  bool cancelVisible = false;
  bool skinned = false;  // false: no background or button images
  int background = 0;
  int hoverImage = 0;
  int faceImage = 0;
  // White on the theme's background; on the plain face of an unthemed dialog, black, since white
  // text would not be readable there.
  uint32_t messageColor = kMessageTextColor;
};

class MessageDlgModel {
 public:
  MessageDlgModel(const MessageDlgProfile& profile, const Skin& skin)
      : profile_(profile), skin_(skin) {}

  // Kind 1: the text of the status as a COM error (trailing line break removed, two fallbacks).
  // Other kinds: the system text as it comes, or "Error 0x%08X" when the system has none.
  void SetErrorCode(int kind, HResult code, SystemMessages& messages);
  // Settings program only: kENotImpl in the runtime's dialog, which leaves the message alone.
  HResult SetMessageText(const WString& text, int style);

  // The look for opening, with the button texts.
  MessageDlgLook Open(const TextService& texts) const;

  const WString& Message() const { return message_; }
  int Style() const { return style_; }

  // Cancel shows for the OK/Cancel and Yes/No styles, with or without the question icon.
  static bool ShowsCancel(int style) { return style == 1 || style == 4 || style == 33 || style == 36; }
  // Kind 1 text when the system has none.
  static WString ComErrorFallback(HResult code);

 private:
  const MessageDlgProfile& profile_;
  Skin skin_;
  WString message_;
  int style_ = 0;
};

}  // namespace vardel::ui
