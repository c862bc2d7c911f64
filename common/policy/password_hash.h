#pragma once
// The one-way record of the settings password: what the policy service keeps in its store and
// the settings program in the registry ("ORVWord", settings/orv_word.h). Its text is
//     pbkdf2-sha256$<iterations>$<salt>$<key>
// with the iteration count in decimal, a random 16-byte salt and the 32-byte PBKDF2-HMAC-SHA256
// key of the password's UTF-8 bytes, both in standard Base64 with padding. The key derivation and
// the random bytes come from the platform (BCrypt on Windows) through DeriveKey and RandomBytes;
// this part is the format and the comparison.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/base/status.h"
#include "common/base/text.h"

namespace vardel::policy {

constexpr uint32_t kPasswordHashIterations = 100000;
constexpr size_t kPasswordHashSaltBytes = 16;
constexpr size_t kPasswordHashKeyBytes = 32;
inline constexpr char kPasswordHashScheme[] = "pbkdf2-sha256";

using Bytes = std::vector<uint8_t>;
// PBKDF2-HMAC-SHA256 of password with salt and iterations into keyBytes bytes.
using DeriveKey = std::function<HResult(const std::string& password, const Bytes& salt,
                                        uint32_t iterations, size_t keyBytes, Bytes* key)>;
// Cryptographically random bytes.
using RandomBytes = std::function<HResult(size_t count, Bytes* out)>;

struct PasswordHash {
  uint32_t iterations = 0;
  Bytes salt;
  Bytes key;
};

WString FormatPasswordHash(const PasswordHash& hash);
// False for anything that is not a whole record of this format (iterations 1 or more, salt and
// key of their sizes).
bool ParsePasswordHash(const WString& text, PasswordHash* hash);

// A fresh record for password: a new salt and the derived key.
HResult MakePasswordHash(const WString& password, const RandomBytes& random,
                         const DeriveKey& derive, uint32_t iterations, WString* text);

// Whether password derives the stored key, compared in constant time. A record that does not
// parse matches nothing.
bool PasswordHashMatches(const WString& stored, const WString& password, const DeriveKey& derive);

// Compares two byte strings in time that depends on their lengths only, not on where they
// differ.
bool SameBytesConstantTime(const Bytes& a, const Bytes& b);

std::string Base64(const Bytes& bytes);
bool FromBase64(const std::string& text, Bytes* bytes);

}  // namespace vardel::policy
