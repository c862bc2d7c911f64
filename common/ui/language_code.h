#pragma once
// Which language folder a program reads its texts from.
#include <cstddef>
#include <cstdint>

#include "common/base/status.h"
#include "common/base/text.h"

namespace vardel::ui {

enum class Program { kRuntime, kSettings };

// The folder code for a system default language identifier; every identifier not listed gives
// "ENG" (0x0409, 0x040A, 0x0C04 and 0x1404 among them).
WString LanguageCodeForLangId(uint16_t langId);

// The language identifier a folder code stands for (its first full identifier, with the
// sublanguage), for the platform's date and time formats; 0x0409 for "ENG" and unknown codes.
uint16_t LangIdForLanguageCode(const WString& code);

// A code is used as one folder name of a path, so only 1 to 16 letters, digits, '_' or '-' pass.
bool IsUsableLanguageCode(const WString& code);

// The code a program uses: the "Lang" value when it was read (readStatus succeeded) and is usable;
// otherwise "ENG" for the runtime and the system default language's code for the settings program.
WString ChooseLanguageCode(Program program, HResult readStatus, const WString& readCode,
                           uint16_t systemLangId);

// "<folder>Languages\<code>\data.xml"; folder is the program's folder with its trailing backslash.
WString LanguageFilePath(const WString& programFolder, const WString& code);

// The program's folder with its trailing backslash: the module path up to its last backslash.
WString FolderOfModulePath(const WString& modulePath);

// The language file beside the program whose module path is given (as GetModuleFileNameW gave
// it into a buffer of kModulePathUnits units), or an empty path ("no file") when that path is
// empty, filled the buffer (it was cut short) or names no folder: a relative path would be
// looked up in the current directory.
constexpr size_t kModulePathUnits = 260;
WString LanguageFilePathForModule(const WString& modulePath, const WString& code);

}  // namespace vardel::ui
