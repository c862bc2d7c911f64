/*
 * Decides whether a stored window belongs to a running copy of the same program, from facts the
 * caller has gathered. TrustFirstCopy needs every fact to hold and ends in SameImagePath, which
 * compares two paths only after Normalised has brought both to one spelling.
 */
#include "common/base/single_instance.h"

#include "common/base/path_text.h"

namespace vardel {

namespace {

WString Normalised(std::u16string_view path) {
  constexpr std::u16string_view kUnc = u"\\\\?\\UNC\\";
  constexpr std::u16string_view kLocal = u"\\\\?\\";
  constexpr std::u16string_view kNt = u"\\??\\";
  WString out;
  auto startsWith = [&](std::u16string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      const char16_t c = path[i] == u'/' ? u'\\' : path[i];
      const char16_t p = prefix[i];
      if ((c >= u'a' && c <= u'z' ? c - 32 : c) != p) return false;
    }
    return true;
  };
  // The UNC prefix must be tested first because it begins with kLocal: the other order would turn
  // "\\?\UNC\S\X" into "UNC\S\X", not "\\S\X".
  if (startsWith(kUnc)) {
    out = u"\\\\";
    path.remove_prefix(kUnc.size());
  } else if (startsWith(kLocal)) {
    path.remove_prefix(kLocal.size());
  } else if (startsWith(kNt)) {
    path.remove_prefix(kNt.size());
  }
  out.reserve(out.size() + path.size());
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    out += c;
  }
  return out;
}

}  // namespace

bool SameImagePath(std::u16string_view a, std::u16string_view b) {
  const WString left = Normalised(a);
  // Testing left alone is enough, as equality extends the result to b; it also keeps two empty
  // paths from matching.
  return IsFullPath(left) && left == Normalised(b);
}

bool TrustFirstCopy(const FirstCopyFacts& facts) {
  return facts.mappingExists && facts.storedWindow != 0 && facts.windowAlive &&
         SameImagePath(facts.windowImage, facts.ownImage);
}

}  // namespace vardel
