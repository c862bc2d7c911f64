#pragma once
// CMessageDlg: the skinned message box of both programs (template 175): one line of text, OK,
// and Cancel for question styles. The decisions are MessageDlgModel's; this view applies them.
#include <windows.h>

#include "common/ui/language_code.h"
#include "common/ui/message_dialog_model.h"
#include "kit/win32/bitmap_button.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/label.h"

namespace vardel::ui::win {

// The system's message texts: FormatMessageW from the system in the user's default language.
// Inserts are never expanded: the texts are shown as written, %1 and all.
class Win32SystemMessages : public SystemMessages {
 public:
  bool Lookup(HResult code, WString* text) override;
};

// Which program's message dialog: its fallback strings and images, and its language reader.
struct MessageDlgProgram {
  const MessageDlgProfile& profile;
  Program program;
};

inline MessageDlgProgram RuntimeMessageDlg() { return {kRuntimeMessageDlg, Program::kRuntime}; }
inline MessageDlgProgram SettingsMessageDlg() { return {kSettingsMessageDlg, Program::kSettings}; }

class CMessageDlg : public kit::CDialogSK {
 public:
  // With the texts and the skin its program's entry made (texts outlives the dialog). module
  // holds template 175, the strings and the images.
  CMessageDlg(const MessageDlgProgram& program, const TextService& texts, const Skin& skin,
              HINSTANCE module = nullptr);

  void SetErrorCode(int kind, HResult code);
  // The settings program's questions (style 36: yes/no); kENotImpl in the runtime.
  HResult SetMessageText(const WString& text, int style);
  const MessageDlgModel& Model() const { return model_; }

 protected:
  BOOL OnInitDialog() override;

 private:
  const TextService& texts_;
  MessageDlgModel model_;
  Win32SystemMessages systemMessages_;
  kit::CButtonST ok_;
  kit::CButtonST cancel_;
  kit::CLabel message_;
};

}  // namespace vardel::ui::win
