#pragma once
// CCmdLineParser: a command line split into keys and values.
// Keys follow "-" or "/"; a key's value follows a ':' or a blank (unless the next word is a key
// itself); double quotes group blanks into one word and are removed. Text that belongs to no key
// (the program name, stray words) is ignored. Keys are looked up without regard to letter case.
#include <utility>
#include <vector>

#include "common/base/text.h"

namespace vardel::kit {

class CCmdLineParser {
 public:
  CCmdLineParser() = default;
  explicit CCmdLineParser(const WString& commandLine) { Parse(commandLine); }

  // Replaces the keys with those of commandLine.
  void Parse(const WString& commandLine);

  bool HasKey(const WString& key) const { return FindKey(key) != nullptr; }
  // The value of the first occurrence of key; false when the key is absent.
  bool GetValue(const WString& key, WString* value) const;

  const std::vector<std::pair<WString, WString>>& Keys() const { return keys_; }

 private:
  const std::pair<WString, WString>* FindKey(const WString& key) const;
  std::vector<std::pair<WString, WString>> keys_;
};

}  // namespace vardel::kit
