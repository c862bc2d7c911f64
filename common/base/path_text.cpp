/*
 * Classifies a path from its first three characters alone, without asking the file system.
 */
#include "common/base/path_text.h"

namespace vardel {

bool IsFullPath(std::u16string_view path) {
  if (path.size() < 3) return false;
  const char16_t drive = path[0];
  const bool letter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  if (letter && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // The third character must differ: "\\?" passes, "\\\" does not.
  return slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

}  // namespace vardel
