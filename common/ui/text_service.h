#pragma once
// TextService: every text a program shows, from one lookup: the language file, then the string
// table, then a built-in text. A text with values holds %1 ... %9 for them (FillPlaceholders), so
// each language orders them itself. The program's entry makes one (ui::win::LoadTexts) and hands it to
// its windows; the settings window loads it again when the shared settings change.
#include <memory>

#include "common/base/text.h"
#include "common/ui/language_file.h"

namespace vardel::ui {

class TextService {
 public:
  // No language file and no string table: every lookup gives its built-in text (or nothing).
  TextService() = default;
  TextService(CLanguageFile language, std::unique_ptr<StringTable> strings, WString languageCode)
      : language_(std::move(language)), strings_(std::move(strings)), languageCode_(std::move(languageCode)) {}

  // The language file's text for key, else string fallbackId (none at 0 or below).
  WString Text(const char16_t* key, int fallbackId) const;
  // The language file's text for key, else builtIn (keys without a string resource).
  WString Text(const char16_t* key, const char16_t* builtIn) const;

  // The code the language file was chosen by ("ENG", "CHT" ...): the date and time formats.
  const WString& languageCode() const { return languageCode_; }

 private:
  CLanguageFile language_;
  std::unique_ptr<StringTable> strings_;
  WString languageCode_;
};

}  // namespace vardel::ui
