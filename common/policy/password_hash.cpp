/*
 * Builds, reads and checks the text record of a password. MakePasswordHash draws a salt, derives a
 * key and formats both; PasswordHashMatches parses a stored record, derives a key again from the
 * typed password and compares the two. Randomness and key derivation are handed in by the caller,
 * and the sizes they return are checked before use. The Base64 helpers carry the binary fields
 * through the text form.
 */
#include "common/policy/password_hash.h"

#include <cstdlib>

namespace vardel::policy {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Empty pieces are kept, so "a$$b" gives three parts and an empty field still counts as one.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}
}  // namespace

std::string Base64(const Bytes& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form 24 bits, written as four characters; missing bytes count as zero. The
    // single byte 0x41 gives n = 0x410000 and the text "QQ==".
    const uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

bool FromBase64(const std::string& text, Bytes* bytes) {
  if (text.size() % 4 != 0) return false;
  Bytes out;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding may stand only in the last two places of the last group; elsewhere '=' reaches
      // Sextet and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = Sextet(c);
      if (v[k] < 0) return false;
    }
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<uint8_t>(n >> 16));
    // One padding character leaves two bytes in the group, two leave one.
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  *bytes = std::move(out);
  return true;
}

WString FormatPasswordHash(const PasswordHash& word) {
  return FromUtf8(std::string(kPasswordHashScheme) + "$" + std::to_string(word.iterations) + "$" +
                  Base64(word.salt) + "$" + Base64(word.key));
}

bool ParsePasswordHash(const WString& text, PasswordHash* word) {
  // '$' is not in the Base64 alphabet, so the salt and key cannot contain the separator.
  const std::vector<std::string> parts = Split(ToUtf8(text), '$');
  if (parts.size() != 4 || parts[0] != kPasswordHashScheme) return false;
  const std::string& count = parts[1];
  // Refusing a leading zero also rules out a count of 0, and nine digits fit in 32 bits.
  if (count.empty() || count.size() > 9 || count[0] == '0') return false;
  for (char c : count) {
    if (c < '0' || c > '9') return false;
  }
  PasswordHash parsed;
  parsed.iterations = static_cast<uint32_t>(std::strtoul(count.c_str(), nullptr, 10));
  if (!FromBase64(parts[2], &parsed.salt) || parsed.salt.size() != kPasswordHashSaltBytes) return false;
  if (!FromBase64(parts[3], &parsed.key) || parsed.key.size() != kPasswordHashKeyBytes) return false;
  *word = std::move(parsed);
  return true;
}

HResult MakePasswordHash(const WString& password, const RandomBytes& random,
                         const DeriveKey& derive, uint32_t iterations, WString* text) {
  PasswordHash word;
  word.iterations = iterations;
  HResult hr = random(kPasswordHashSaltBytes, &word.salt);
  if (Failed(hr)) return hr;
  // A salt of another length would make a record that ParsePasswordHash refuses, so it fails here.
  if (word.salt.size() != kPasswordHashSaltBytes) return kEUnexpected;
  hr = derive(ToUtf8(password), word.salt, iterations, kPasswordHashKeyBytes, &word.key);
  if (Failed(hr)) return hr;
  if (word.key.size() != kPasswordHashKeyBytes) return kEUnexpected;
  *text = FormatPasswordHash(word);
  return kSOk;
}

bool SameBytesConstantTime(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  // There is no early exit: a difference in the first byte takes as many steps as one in the last.
  for (size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

bool PasswordHashMatches(const WString& stored, const WString& password, const DeriveKey& derive) {
  PasswordHash word;
  if (!ParsePasswordHash(stored, &word)) return false;
  Bytes key;
  // Derives with the record's own count, so records made with different counts can be matched.
  if (Failed(derive(ToUtf8(password), word.salt, word.iterations, kPasswordHashKeyBytes, &key)) ||
      key.size() != word.key.size()) {
    return false;
  }
  return SameBytesConstantTime(key, word.key);
}

}  // namespace vardel::policy
