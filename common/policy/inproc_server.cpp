/*
 * Yields a registered path only if it can be used as written.
 */
#include "common/policy/inproc_server.h"

#include "common/base/path_text.h"

namespace vardel::policy {

std::optional<WString> InprocServerPath(RegisteredText kind, std::u16string_view value) {
  if (kind == RegisteredText::kOther) return std::nullopt;
  const size_t end = value.find(u'\0');
  // Cut first, so that the checks below see exactly what is returned.
  if (end != std::u16string_view::npos) value = value.substr(0, end);
  if (value.find(u'%') != std::u16string_view::npos || !IsFullPath(value)) return std::nullopt;
  return WString(value);
}

}  // namespace vardel::policy
