/*
 * Splits a command line in one pass from left to right into a list of key and value pairs, which
 * lookups then search in order. The reading helpers share a position that each moves forward, so
 * the next one starts where the last stopped.
 */
#include "kit/command_line_parser.h"

namespace vardel::kit {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsIntroducer(char16_t c) { return c == u'-' || c == u'/'; }

// Folds the letters a to z alone; other letters, such as accented ones, must match exactly.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }

bool SameKey(const WString& a, const WString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Reads one word starting at pos, stopping at a blank outside quotes (or also at ':' when
// stopAtColon); quotes are removed.
WString ReadWord(const WString& s, size_t& pos, bool stopAtColon) {
  WString word;
  bool quoted = false;
  while (pos < s.size()) {
    const char16_t c = s[pos];
    if (c == u'"') {
      quoted = !quoted;
      ++pos;
      continue;
    }
    if (!quoted && (IsBlank(c) || (stopAtColon && c == u':'))) break;
    word += c;
    ++pos;
  }
  return word;
}

void SkipBlanks(const WString& s, size_t& pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
}

}  // namespace

void CCmdLineParser::Parse(const WString& commandLine) {
  keys_.clear();
  const WString& s = commandLine;
  size_t pos = 0;
  SkipBlanks(s, pos);
  while (pos < s.size()) {
    if (!IsIntroducer(s[pos])) {
      ReadWord(s, pos, false);  // not a key, nor the value of one
      SkipBlanks(s, pos);
      continue;
    }
    ++pos;
    WString key = ReadWord(s, pos, true);
    WString value;
    // A colon ties the value to the key at once: in "/a: b" the value is empty and b is a stray
    // word.
    if (pos < s.size() && s[pos] == u':') {
      ++pos;
      value = ReadWord(s, pos, false);
    } else {
      SkipBlanks(s, pos);
      // The test sees the raw character, so a quoted "-5" is taken as a value where a bare -5
      // starts a new key.
      if (pos < s.size() && !IsIntroducer(s[pos])) value = ReadWord(s, pos, false);
    }
    // A lone "-" has no key and is dropped with its value.
    if (!key.empty()) keys_.emplace_back(std::move(key), std::move(value));
    SkipBlanks(s, pos);
  }
}

// The pointer refers into the list and is valid until the next Parse.
const std::pair<WString, WString>* CCmdLineParser::FindKey(const WString& key) const {
  for (const auto& entry : keys_) {
    if (SameKey(entry.first, key)) return &entry;
  }
  return nullptr;
}

bool CCmdLineParser::GetValue(const WString& key, WString* value) const {
  const auto* entry = FindKey(key);
  if (entry == nullptr) return false;
  if (value != nullptr) *value = entry->second;
  return true;
}

}  // namespace vardel::kit
