// The Internet Off set-up: tool name, command line and the registration check.
#include "settings/setup_tool.h"

#include <gtest/gtest.h>

namespace vardel::settings {
namespace {

// Checks how the command line of the set-up program is built and when the filter group counts as
// registered. The command line keeps the folder of the given module path, puts the tool name
// chosen by the WOW64 flag behind it, quotes the whole path and ends with a space. A module path
// without a folder, or a result too long for its buffer, gives an empty string. The registration
// check judges a registry value by its type and raw bytes.
TEST(SetupToolTest, NameAndQuotedCommandLine) {
  EXPECT_EQ(SetupToolName(true), u"Quorvanex64.exe");
  EXPECT_EQ(SetupToolName(false), u"Quorvane.exe");
  struct Case {
    WString module;
    bool wow64;
    WString line;
  };
  const Case cases[] = {
      {u"C:\\Program Files (x86)\\Vardel\\Brenmoor.exe", true,
       u"\"C:\\Program Files (x86)\\Vardel\\Quorvanex64.exe\" "},
      {u"C:\\Vardel\\Brenmoor.exe", false, u"\"C:\\Vardel\\Quorvane.exe\" "},
      {u"Brenmoor.exe", false, u""},  // no folder
      {u"", false, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetupToolCommandLine(c.module, c.wow64), c.line) << ToUtf8(c.module);
  }
}

TEST(SetupToolTest, ACommandLineLongerThanItsBufferIsNotCut) {
  // "\"" + folder + "Quorvane.exe" + "\" " with its null fills 261 units exactly at 245.
  const WString folderFits = u"C:\\" + WString(241, u'a') + u"\\";
  ASSERT_EQ(folderFits.size(), 245u);
  EXPECT_EQ(SetupToolCommandLine(folderFits + u"Brenmoor.exe", false).size(), 260u);
  // This folder has 246 units, so 1 + 246 + 12 + 2 is 261 and the null makes 262, one too many.
  EXPECT_EQ(SetupToolCommandLine(u"C:\\" + WString(242, u'a') + u"\\Brenmoor.exe", false), u"");
  EXPECT_EQ(SetupToolCommandLine(folderFits + u"Brenmoor.exe", true), u"");  // x64 name is longer
}

// Puts the low byte first and adds no terminator, so a case that needs one spells it out.
std::vector<uint8_t> Utf16(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

TEST(SetupToolTest, RegisteredOnlyForTheExactNdisString) {
  using namespace std::string_literals;
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    bool registered;
  };
  // The s suffix keeps the embedded nulls; converted from a plain literal, the string would end
  // before the first.
  const Case cases[] = {
      {1, Utf16(u"NDIS\0"s), true},
      {2, Utf16(u"NDIS\0"s), true},      // REG_EXPAND_SZ
      {1, Utf16(u"NDIS\0\0"s), true},
      {1, Utf16(u"ndis\0"s), false},     // letter case counts
      {1, Utf16(u"Ndis\0"s), false},
      {1, Utf16(u"NDIS"s), false},       // no terminating null
      {1, Utf16(u"NDIS \0"s), false},
      {1, Utf16(u"NDIS Wrapper\0"s), false},
      {7, Utf16(u"NDIS\0\0"s), false},   // REG_MULTI_SZ
      {3, Utf16(u"NDIS\0"s), false},     // REG_BINARY
      {1, {}, false},
      {1, {'N', 'D', 'I', 'S', 0}, false},  // bytes, not UTF-16
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFilterGroupRegistered(c.type, c.data), c.registered)
        << c.type << " " << c.data.size();
  }
}

}  // namespace
}  // namespace vardel::settings
