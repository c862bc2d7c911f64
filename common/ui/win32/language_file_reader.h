#pragma once
// Opening a language file: the code, the path beside the program, and XmlLite over the file.
#include <windows.h>

#include "common/ui/language_code.h"
#include "common/ui/language_file.h"
#include "common/ui/text_service.h"

namespace vardel::ui::win {

// Files larger than this are not read past it: the read ends with kEFileTooLarge.
constexpr DWORD kMaxLanguageFileBytes = 4u << 20;

// Reads the pairs of the XML file at path into file. Returns the status of the first failing
// step (opening the file, loading or creating the reader, setting its input, reading), or
// kEHandle when the file held no pair. A read that fails keeps the pairs read before it.
HResult LoadLanguageFile(CLanguageFile* file, const WString& path, const DebugSink& debug = nullptr,
                         DWORD maxBytes = kMaxLanguageFileBytes);

// The program's language file: chooses the code (registry "Lang", then the program's default),
// builds "<program folder>Languages\<code>\data.xml" and loads it. The runtime's reader writes
// its steps to the debug output.
HResult OpenLanguageFile(CLanguageFile* file, Program program);

// The code the program's language file is chosen by: registry "Lang", then the program's default.
WString LanguageCodeFor(Program program);
// The path OpenLanguageFile reads for program.
WString LanguageFilePathFor(Program program);

// The program's string resources (LoadStringW on the program's module).
class ResourceStrings : public StringTable {
 public:
  explicit ResourceStrings(HINSTANCE module = nullptr) : module_(module) {}
  WString Load(int id) override;

 private:
  HINSTANCE module_;
};

// The program's texts: its language file as OpenLanguageFile reads it (a file that cannot be
// read leaves the fallbacks) and the string table of module (null: this program's).
TextService LoadTexts(Program program, HINSTANCE module = nullptr);

}  // namespace vardel::ui::win
