#include "common/ui/text_direction.h"

#include <gtest/gtest.h>

namespace vardel::ui {
namespace {

TEST(TextDirectionTest, FirstStrongCharacterDecides) {
  const struct {
    const char16_t* text;
    bool rightToLeft;
  } cases[] = {
      {u"", false},
      {u"Save", false},
      {u"123 ?!", false},                        // nothing strong
      {u"هل تريد حفظ التغييرات؟", true},       // Arabic
      {u"آیا می‌خواهید تغییرات ذخیره شوند؟", true},  // Persian with a zero-width non-joiner
      {u"۱۵ دقیقه", true},                       // Persian digits are weak, the word decides
      {u"15 دقيقة", true},
      {u"(الاثنين–الجمعة)", true},
      {u"Windows كلمة", false},                  // a Latin word first
      {u"\u200Fabc", true},                      // right-to-left mark
      {u"\u200Eكلمة", false},                    // left-to-right mark
      {u"שלום", true},                           // Hebrew
      {u"Пароль", false},
      {u"รหัสผ่าน", false},
      {u"（星期一～星期五）", false},
      {u"암호", false},
      {u"Mật khẩu", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRightToLeftText(c.text), c.rightToLeft) << ToUtf8(c.text);
  }
}

}  // namespace
}  // namespace vardel::ui
