#pragma once
// "ORVWord": the one-way record of the settings password kept in the registry beside the
// policy service's own hash. The same record as the service keeps (common/policy/password_hash.h);
// these are its names as the settings program uses them.
#include "common/policy/password_hash.h"

namespace vardel::settings {

constexpr uint32_t kOrvWordIterations = policy::kPasswordHashIterations;
constexpr size_t kOrvWordSaltBytes = policy::kPasswordHashSaltBytes;
constexpr size_t kOrvWordKeyBytes = policy::kPasswordHashKeyBytes;
inline constexpr const char* kOrvWordScheme = policy::kPasswordHashScheme;

using policy::Base64;
using policy::Bytes;
using policy::DeriveKey;
using policy::FromBase64;
using policy::RandomBytes;
using OrvWord = policy::PasswordHash;

inline WString FormatOrvWord(const OrvWord& word) { return policy::FormatPasswordHash(word); }
inline bool ParseOrvWord(const WString& text, OrvWord* word) {
  return policy::ParsePasswordHash(text, word);
}
inline HResult MakeOrvWord(const WString& password, const RandomBytes& random,
                           const DeriveKey& derive, uint32_t iterations, WString* text) {
  return policy::MakePasswordHash(password, random, derive, iterations, text);
}
inline bool OrvWordMatches(const WString& stored, const WString& password,
                           const DeriveKey& derive) {
  return policy::PasswordHashMatches(stored, password, derive);
}

}  // namespace vardel::settings
