/*
 * Checks how the parser turns a command line into keys and values. Each table row builds a parser
 * and asks it for one key, by value and by presence; keys match in either case, and a value
 * follows a colon or is the next word. A second test reads the parsed list itself, then reuses the
 * parser.
 */
#include "kit/command_line_parser.h"

#include <gtest/gtest.h>

namespace vardel::kit {
namespace {

TEST(CommandLineParserTest, KeysAndValues) {
  const struct {
    const char16_t* line;
    const char16_t* key;
    bool present;
    const char16_t* value;
  } cases[] = {
      {u"Wickmere.exe -rs", u"rs", true, u""},
      {u"Wickmere.exe /RS", u"rs", true, u""},
      {u"Wickmere.exe -Rs", u"RS", true, u""},
      {u"Wickmere.exe ", u"rs", false, u""},
      {u"Wickmere.exe rs", u"rs", false, u""},
      {u"Wickmere.exe -rsx", u"rs", false, u""},
      {u"Wickmere.exe -out:file.txt", u"out", true, u"file.txt"},
      {u"Wickmere.exe -out file.txt", u"OUT", true, u"file.txt"},
      {u"Wickmere.exe /out:\"C:\\a b\\c.txt\" -v", u"out", true, u"C:\\a b\\c.txt"},
      {u"Wickmere.exe -a -b", u"a", true, u""},
      {u"Wickmere.exe -a -b", u"b", true, u""},
      {u"\"C:\\Program Files\\Wickmere.exe\" junk -rs", u"rs", true, u""},
      {u"x.exe \"-rs\"", u"rs", false, u""},
      {u"x.exe -k:first -k:second", u"k", true, u"first"},
      {u"x.exe\t-k\t\"two words\"", u"k", true, u"two words"},
  };
  for (const auto& c : cases) {
    CCmdLineParser parser(c.line);
    WString value = u"unset";
    EXPECT_EQ(parser.GetValue(c.key, &value), c.present) << ToUtf8(c.line);
    // The value is compared only for a present key; what a failed lookup leaves in it is not
    // pinned down.
    if (c.present) {
      EXPECT_EQ(value, c.value) << ToUtf8(c.line);
    }
    EXPECT_EQ(parser.HasKey(c.key), c.present);
  }
}

TEST(CommandLineParserTest, ProgramNameAndStrayWordsAreNoKeys) {
  CCmdLineParser parser(u"Wickmere.exe one two -k v three");
  ASSERT_EQ(parser.Keys().size(), 1u);
  EXPECT_EQ(parser.Keys()[0].first, u"k");
  EXPECT_EQ(parser.Keys()[0].second, u"v");
  // Parsing again replaces the earlier keys, so k must be gone even though the new line is empty.
  parser.Parse(u"");
  EXPECT_TRUE(parser.Keys().empty());
  parser.Parse(u"x.exe - / -:v \"unterminated");
  EXPECT_TRUE(parser.Keys().empty());
}

}  // namespace
}  // namespace vardel::kit
