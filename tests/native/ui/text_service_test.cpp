// One lookup for every text: the language file, then the string table, then the built-in text.
#include "common/ui/text_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace vardel::ui {
namespace {

class Strings : public StringTable {
 public:
  WString Load(int id) override { return id == 7 ? u"from the table" : WString(); }
};

TEST(TextServiceTest, FileThenStringTableThenBuiltIn) {
  CLanguageFile file;
  file.Add(u"IN_FILE", u"from the file");
  file.Add(u"EMPTY", u"");
  const TextService texts(std::move(file), std::make_unique<Strings>(), u"GER");
  EXPECT_EQ(texts.Text(u"in_file", 7), u"from the file");  // keys ignore letter case
  EXPECT_EQ(texts.Text(u"IN_FILE", u"built in"), u"from the file");
  EXPECT_EQ(texts.Text(u"EMPTY", 7), u"");  // an empty text in the file is still its text
  EXPECT_EQ(texts.Text(u"MISSING", 7), u"from the table");
  EXPECT_EQ(texts.Text(u"MISSING", 8), u"");
  EXPECT_EQ(texts.Text(u"MISSING", 0), u"");
  EXPECT_EQ(texts.Text(u"MISSING", u"built in"), u"built in");
  EXPECT_EQ(texts.languageCode(), u"GER");
  // Without a file and a table: the built-in texts only.
  const TextService none;
  EXPECT_EQ(none.Text(u"IN_FILE", 7), u"");
  EXPECT_EQ(none.Text(u"IN_FILE", u"built in"), u"built in");
}

}  // namespace
}  // namespace vardel::ui
