/*
 * Maps between Windows language identifiers and language folder codes, and builds the path of the
 * language file. ChooseLanguageCode settles the code first; LanguageFilePathForModule then joins
 * it to the program's folder. Both table lookups are linear scans that fall back to English.
 */
#include "common/ui/language_code.h"

#include <initializer_list>

namespace vardel::ui {
namespace {

struct CodeIds {
  const char16_t* code;
  std::initializer_list<uint16_t> ids;
};

// Order inside a row matters: LangIdForLanguageCode takes the first identifier above 0x00FF, so
// put the default region first among the full ones.
const CodeIds kCodes[] = {
    {u"CHS", {0x0004, 0x0804}},
    {u"CHT", {0x0404, 0x1004, 0x7C04}},
    {u"GER", {0x0007, 0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {u"SPA", {0x000A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A,
              0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
    {u"JAP", {0x0011, 0x0411}},
    {u"KOR", {0x0012, 0x0412}},
    {u"RUS", {0x0019, 0x0419}},
    {u"ARA", {0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801,
              0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001}},
    {u"FRA", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C}},
    {u"ITA", {0x0410, 0x0810}},
    {u"POL", {0x0415}},
    {u"POR", {0x0416, 0x0816}},
    {u"SWE", {0x041D, 0x081D}},
    {u"THA", {0x041E}},
    {u"TUR", {0x041F}},
    {u"IND", {0x0421}},
    {u"PER", {0x0429}},
    {u"VIE", {0x042A}},
};

}  // namespace

WString LanguageCodeForLangId(uint16_t langId) {
  for (const CodeIds& entry : kCodes) {
    for (uint16_t id : entry.ids) {
      if (id == langId) return entry.code;
    }
  }
  return u"ENG";
}

uint16_t LangIdForLanguageCode(const WString& code) {
  for (const CodeIds& entry : kCodes) {
    // The comparison is exact, so "ger" matches no row and gives 0x0409.
    if (code != entry.code) continue;
    for (uint16_t id : entry.ids) {
      // Identifiers up to 0x00FF name a language without a region. For GER, 0x0007 is passed over
      // and 0x0407 returned.
      if (id > 0x00FF) return id;
    }
  }
  return 0x0409;
}

bool IsUsableLanguageCode(const WString& code) {
  if (code.empty() || code.size() > 16) return false;
  for (char16_t c : code) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

WString ChooseLanguageCode(Program program, HResult readStatus, const WString& readCode,
                           uint16_t systemLangId) {
  // The code is checked for its form only, not against kCodes, so a folder with a code missing
  // from the table can still be chosen.
  if (Succeeded(readStatus) && IsUsableLanguageCode(readCode)) return readCode;
  return program == Program::kRuntime ? WString(u"ENG") : LanguageCodeForLangId(systemLangId);
}

WString LanguageFilePath(const WString& programFolder, const WString& code) {
  return programFolder + u"Languages\\" + code + u"\\data.xml";
}

WString FolderOfModulePath(const WString& modulePath) {
  const size_t slash = modulePath.rfind(u'\\');
  // The + 1 keeps the backslash that LanguageFilePath relies on: "C:\App\x.exe" gives "C:\App\".
  return slash == WString::npos ? WString() : modulePath.substr(0, slash + 1);
}

WString LanguageFilePathForModule(const WString& modulePath, const WString& code) {
  // A complete path has at most 259 units, since the terminator takes one of the 260.
  if (modulePath.empty() || modulePath.size() >= kModulePathUnits) return WString();
  const WString folder = FolderOfModulePath(modulePath);
  return folder.empty() ? WString() : LanguageFilePath(folder, code);
}

}  // namespace vardel::ui
