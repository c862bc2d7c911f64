#include "common/ui/language_code.h"

#include <gtest/gtest.h>

namespace vardel::ui {
namespace {

TEST(LanguageCodeTest, TableAndItsExceptions) {
  const struct {
    uint16_t id;
    const char16_t* code;
  } cases[] = {
      {0x0004, u"CHS"}, {0x0804, u"CHS"}, {0x0404, u"CHT"}, {0x1004, u"CHT"}, {0x7C04, u"CHT"},
      {0x0C04, u"ENG"}, {0x1404, u"ENG"}, {0x0407, u"GER"}, {0x1407, u"GER"}, {0x040A, u"ENG"},
      {0x0C0A, u"SPA"}, {0x500A, u"SPA"}, {0x0411, u"JAP"}, {0x0412, u"KOR"}, {0x0419, u"RUS"},
      {0x4001, u"ARA"}, {0x140C, u"FRA"}, {0x0810, u"ITA"}, {0x0415, u"POL"}, {0x0816, u"POR"},
      {0x081D, u"SWE"}, {0x041E, u"THA"}, {0x041F, u"TUR"}, {0x0421, u"IND"}, {0x0429, u"PER"},
      {0x042A, u"VIE"}, {0x0409, u"ENG"}, {0x0000, u"ENG"}, {0xFFFF, u"ENG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageCodeForLangId(c.id), c.code) << std::hex << c.id;
  }
}

// Every code maps back to a full identifier of its own language; "ENG" and unknown codes to
// US English.
TEST(LanguageCodeTest, IdentifierForEachCodeMapsBackToTheCode) {
  for (const char16_t* code : {u"CHS", u"CHT", u"GER", u"SPA", u"JAP", u"KOR", u"RUS", u"ARA",
                               u"FRA", u"ITA", u"POL", u"POR", u"SWE", u"THA", u"TUR", u"IND",
                               u"PER", u"VIE", u"ENG"}) {
    const uint16_t id = LangIdForLanguageCode(code);
    EXPECT_GT(id, 0x00FF) << ToUtf8(code);
    EXPECT_EQ(LanguageCodeForLangId(id), code) << ToUtf8(code);
  }
  EXPECT_EQ(LangIdForLanguageCode(u"XYZ"), 0x0409);
}

TEST(LanguageCodeTest, ChoiceByProgramWhenLangIsMissingOrEmpty) {
  EXPECT_EQ(ChooseLanguageCode(Program::kRuntime, kEFail, u"", 0x0407), u"ENG");
  EXPECT_EQ(ChooseLanguageCode(Program::kRuntime, kSOk, u"", 0x0407), u"ENG");
  EXPECT_EQ(ChooseLanguageCode(Program::kSettings, kEFail, u"", 0x0407), u"GER");
  EXPECT_EQ(ChooseLanguageCode(Program::kSettings, kSOk, u"", 0x040A), u"ENG");
  EXPECT_EQ(ChooseLanguageCode(Program::kSettings, kSOk, u"CHT", 0x0407), u"CHT");
  EXPECT_EQ(ChooseLanguageCode(Program::kRuntime, kSOk, u"CHS", 0x0409), u"CHS");
}

TEST(LanguageCodeTest, CodeThatWouldLeaveTheLanguagesFolderIsNotUsed) {
  for (const char16_t* bad : {u"..\\..\\Windows", u"ENG\\x", u"C:", u"../x", u"E NG",
                              u"ABCDEFGHIJKLMNOPQ"}) {
    EXPECT_FALSE(IsUsableLanguageCode(bad)) << ToUtf8(bad);
    EXPECT_EQ(ChooseLanguageCode(Program::kRuntime, kSOk, bad, 0x0804), u"ENG");
    EXPECT_EQ(ChooseLanguageCode(Program::kSettings, kSOk, bad, 0x0804), u"CHS");
  }
}

TEST(LanguageCodeTest, PathBesideTheProgram) {
  const WString folder = FolderOfModulePath(u"C:\\Program Files\\Vardel\\Wickmere.exe");
  EXPECT_EQ(folder, u"C:\\Program Files\\Vardel\\");
  EXPECT_EQ(LanguageFilePath(folder, u"GER"), u"C:\\Program Files\\Vardel\\Languages\\GER\\data.xml");
  EXPECT_EQ(FolderOfModulePath(u"Wickmere.exe"), u"");
}

// A module path that filled its 260-unit buffer was cut short, so the folder in it may not be
// the program's; an empty one or one without a folder would give a path relative to the current
// directory. Each gives no file at all.
TEST(LanguageCodeTest, AModulePathCutShortOrWithoutAFolderGivesNoFile) {
  const WString deep = u"C:\\" + WString(240, u'd') + u"\\Wickmere.exe";  // 256 units
  const struct {
    WString module;
    bool file;
  } cases[] = {
      {u"C:\\Program Files\\Vardel\\Wickmere.exe", true},
      {deep, true},
      {deep + u"xxx", true},    // 259 units: still whole
      {deep + u"xxxx", false},  // 260 units: the buffer was full
      {u"C:\\" + WString(300, u'd') + u"\\Wickmere.exe", false},
      {u"Wickmere.exe", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module.size());
    const WString path = LanguageFilePathForModule(c.module, u"ENG");
    EXPECT_EQ(!path.empty(), c.file);
    if (c.file) {
      EXPECT_EQ(path, FolderOfModulePath(c.module) + u"Languages\\ENG\\data.xml");
    }
  }
}

}  // namespace
}  // namespace vardel::ui
