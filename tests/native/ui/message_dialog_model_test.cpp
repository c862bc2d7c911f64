/*
 * Checks what a message dialog shows: its text, whether Cancel appears, the button texts and the
 * skin images. SetErrorCode and SetMessageText store a message and a style in a MessageDlgModel,
 * and Open combines that state with a TextService and the skin into the look the view applies. The
 * fakes stand in for the system's messages and the string resources, so the expected results
 * depend on the rows given here and not on the machine's language.
 */
#include "common/ui/message_dialog_model.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vardel::ui {
namespace {

class FakeMessages : public SystemMessages {
 public:
  std::map<HResult, WString> texts;
  bool Lookup(HResult code, WString* text) override {
    auto it = texts.find(code);
    // A miss leaves the text untouched, and the false result sends SetErrorCode to a wording of
    // its own, such as "Unknown error 0x12".
    if (it == texts.end()) return false;
    *text = it->second;
    return true;
  }
};

class FakeStrings : public StringTable {
 public:
  WString Load(int id) override {
    // Both programs' profiles find their button texts among these ids; any other id gives an empty
    // text.
    switch (id) {
      case 1106: case 1116: return u"Ok";
      case 1104: case 1117: return u"Cancel";
      default: return u"";
    }
  }
};

// The file is moved into the service, which asks it before FakeStrings: with a German file the OK
// button reads "Gut", without one "Ok".
TextService Texts(CLanguageFile language) {
  return TextService(std::move(language), std::make_unique<FakeStrings>(), u"ENG");
}

TEST(MessageDialogModelTest, Kind1TextForAStatus) {
  FakeMessages messages;
  messages.texts[static_cast<HResult>(0x8007052E)] = u"The user name or password is incorrect.\r\n";
  messages.texts[static_cast<HResult>(0x80070005)] = u"Access denied.\n";
  messages.texts[static_cast<HResult>(0x80070002)] = u"Two lines\r\n\r\n";
  // Without a system text, a code above 0x80040200 is named by its distance from that value:
  // 0x80043234 - 0x80040200 = 0x3034 = 12340. The base itself has distance 0 and gets the unknown
  // wording, as does the small code 0x12.
  const struct {
    uint32_t code;
    const char16_t* text;
  } cases[] = {
      {0x8007052E, u"The user name or password is incorrect."},
      {0x80070005, u"Access denied."},
      {0x80070002, u"Two lines\r\n"},  // only one line break goes
      {0x80040201, u"IDispatch error #1"},
      {0x8004FFFF, u"IDispatch error #65023"},
      {0x80040200, u"Unknown error 0x80040200"},
      {0x80043234, u"IDispatch error #12340"},
      {0x12, u"Unknown error 0x12"},
  };
  for (const auto& c : cases) {
    MessageDlgModel model(kRuntimeMessageDlg, Skin());
    model.SetErrorCode(1, static_cast<HResult>(c.code), messages);
    EXPECT_EQ(model.Message(), c.text) << std::hex << c.code;
    EXPECT_EQ(model.Style(), 0);
  }
}

TEST(MessageDialogModelTest, OtherKindsTakeTheSystemTextAsItComes) {
  FakeMessages messages;
  messages.texts[5] = u"Access is denied.\r\n";
  MessageDlgModel model(kSettingsMessageDlg, Skin());
  model.SetErrorCode(0, 5, messages);
  EXPECT_EQ(model.Message(), u"Access is denied.\r\n");
  // Kind 1 words this same code as "IDispatch error #1"; kind 2 falls back to the plain
  // hexadecimal form.
  model.SetErrorCode(2, static_cast<HResult>(0x80040201), messages);
  EXPECT_EQ(model.Message(), u"Error 0x80040201");
}

TEST(MessageDialogModelTest, CancelShowsForQuestionStylesOnly) {
  // Only 1 and 4, alone or with 32 added (33, 36), show Cancel. Other additions do not count: 17
  // and 20, which are 16 more, stay without it.
  for (int style = 0; style < 80; ++style) {
    const bool expected = style == 1 || style == 4 || style == 33 || style == 36;
    EXPECT_EQ(MessageDlgModel::ShowsCancel(style), expected) << style;
  }
  MessageDlgModel model(kSettingsMessageDlg, Skin());
  const TextService texts = Texts(CLanguageFile());
  // The question style has to be in place first; otherwise Cancel would be hidden from the start
  // and the last check would prove nothing about the reset.
  ASSERT_EQ(model.SetMessageText(u"Do you want to save the changes?", 36), kSOk);
  EXPECT_TRUE(model.Open(texts).cancelVisible);
  FakeMessages messages;
  model.SetErrorCode(1, kEFail, messages);  // an error resets the style to OK only
  EXPECT_FALSE(model.Open(texts).cancelVisible);
}

TEST(MessageDialogModelTest, RuntimeHasNoSetMessageText) {
  MessageDlgModel model(kRuntimeMessageDlg, Skin());
  // A refused call must leave no trace, so message and style keep their initial values.
  EXPECT_EQ(model.SetMessageText(u"Question?", 36), kENotImpl);
  EXPECT_EQ(model.Message(), u"");
  EXPECT_EQ(model.Style(), 0);
}

TEST(MessageDialogModelTest, ButtonTextsAndSkinPerProgramAndTheme) {
  const TextService noFile = Texts(CLanguageFile());
  CLanguageFile germanFile;
  germanFile.Add(u"OK", u"Gut");
  germanFile.Add(u"Cancel", u"Abbrechen");
  const TextService german = Texts(std::move(germanFile));
  struct Case {
    const MessageDlgProfile* profile;
    int theme;
    const TextService* texts;
    MessageDlgLook look;
  };
  // Themes 0 to 3 each have their own images per program; 9 and -1 lie outside and expect no skin
  // and image numbers of 0.
  const Case cases[] = {
      {&kRuntimeMessageDlg, 0, &noFile, {u"", u"Ok", u"Cancel", false, true, 164, 151, 172}},
      {&kRuntimeMessageDlg, 1, &german, {u"", u"Gut", u"Abbrechen", false, true, 166, 153, 172}},
      {&kRuntimeMessageDlg, 2, &noFile, {u"", u"Ok", u"Cancel", false, true, 165, 152, 172}},
      {&kRuntimeMessageDlg, 3, &noFile, {u"", u"Ok", u"Cancel", false, true, 171, 167, 172}},
      {&kRuntimeMessageDlg, 9, &noFile, {u"", u"Ok", u"Cancel", false, false, 0, 0, 0}},
      {&kSettingsMessageDlg, 0, &noFile, {u"", u"Ok", u"Cancel", false, true, 172, 170, 199}},
      {&kSettingsMessageDlg, 1, &noFile, {u"", u"Ok", u"Cancel", false, true, 174, 163, 199}},
      {&kSettingsMessageDlg, 2, &german, {u"", u"Gut", u"Abbrechen", false, true, 173, 171, 199}},
      {&kSettingsMessageDlg, 3, &noFile, {u"", u"Ok", u"Cancel", false, true, 194, 193, 199}},
      {&kSettingsMessageDlg, -1, &noFile, {u"", u"Ok", u"Cancel", false, false, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MessageDlgModel model(*c.profile, Skin(c.theme, kBackdropLight));
    const MessageDlgLook look = model.Open(*c.texts);
    EXPECT_EQ(look.okText, c.look.okText);
    EXPECT_EQ(look.cancelText, c.look.cancelText);
    EXPECT_EQ(look.skinned, c.look.skinned) << c.theme;
    EXPECT_EQ(look.background, c.look.background) << c.theme;
    EXPECT_EQ(look.hoverImage, c.look.hoverImage) << c.theme;
    EXPECT_EQ(look.faceImage, c.look.faceImage) << c.theme;
    // The expected colour is derived from the row's skinned flag: white on a skin, 0 without one.
    EXPECT_EQ(look.messageColor, c.look.skinned ? 0x00FFFFFFu : 0u) << c.theme;
  }
  // No string resource and no file: the buttons get empty texts, which the view applies as such.
  MessageDlgModel model(kRuntimeMessageDlg, Skin());
  EXPECT_EQ(model.Open(TextService()).okText, u"");
}

}  // namespace
}  // namespace vardel::ui
