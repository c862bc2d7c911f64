/*
 * Passes each lookup to the language file with its fallback: the string table, null when
 * default-constructed, or a built-in text.
 */
#include "common/ui/text_service.h"

namespace vardel::ui {

WString TextService::Text(const char16_t* key, int fallbackId) const {
  return language_.GetText(key, fallbackId, strings_.get());
}

WString TextService::Text(const char16_t* key, const char16_t* builtIn) const {
  return language_.GetText(key, WString(builtIn));
}

}  // namespace vardel::ui
