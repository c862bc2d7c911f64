#pragma once
// "ORVWord": the one-way record of the settings password kept in the registry beside the
// policy component's own copy. Its text is
//     pbkdf2-sha256$<iterations>$<salt>$<key>
// with the iteration count in decimal, a random 16-byte salt and the 32-byte PBKDF2-HMAC-SHA256
// key of the password's UTF-8 bytes, both in standard Base64 with padding. The key derivation and
// the random bytes come from the platform (BCrypt on Windows); this part is the format and the
// comparison.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/base/status.h"
#include "common/base/text.h"

namespace vardel::settings {

constexpr uint32_t kOrvWordIterations = 100000;
constexpr size_t kOrvWordSaltBytes = 16;
constexpr size_t kOrvWordKeyBytes = 32;
inline constexpr char kOrvWordScheme[] = "pbkdf2-sha256";

using Bytes = std::vector<uint8_t>;
// PBKDF2-HMAC-SHA256 of password with salt and iterations into keyBytes bytes.
using DeriveKey = std::function<HResult(const std::string& password, const Bytes& salt,
                                        uint32_t iterations, size_t keyBytes, Bytes* key)>;
// Cryptographically random bytes.
using RandomBytes = std::function<HResult(size_t count, Bytes* out)>;

struct OrvWord {
  uint32_t iterations = 0;
  Bytes salt;
  Bytes key;
};

WString FormatOrvWord(const OrvWord& word);
// False for anything that is not a whole record of this format (iterations 1 or more, salt and
// key of their sizes).
bool ParseOrvWord(const WString& text, OrvWord* word);

// A fresh record for password: a new salt and the derived key.
HResult MakeOrvWord(const WString& password, const RandomBytes& random, const DeriveKey& derive,
                    uint32_t iterations, WString* text);

// Whether password derives the stored key, compared in constant time. A record that does not
// parse matches nothing.
bool OrvWordMatches(const WString& stored, const WString& password, const DeriveKey& derive);

std::string Base64(const Bytes& bytes);
bool FromBase64(const std::string& text, Bytes* bytes);

}  // namespace vardel::settings
