// BCrypt's PBKDF2-HMAC-SHA256 and random bytes as the "ORVWord" record uses them, checked
// against published PBKDF2-HMAC-SHA256 answers; prints the time one record takes.
#include "settings/win32/orv_word_bcrypt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace vardel::settings::win {
namespace {

// Checks the key derivation against fixed answers, then builds two records from one password and
// matches the first against the right and a wrong password. Derived keys are compared as
// lower-case hex text, two digits a byte, so that a mismatch prints readably; the three-character
// buffer holds the two digits and the terminator.
std::string Hex(const Bytes& bytes) {
  std::string out;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

TEST(OrvWordBCryptTest, KnownAnswers) {
  const struct {
    const char* password;
    const char* salt;
    uint32_t iterations;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  for (const auto& c : cases) {
    const std::string salt = c.salt;
    Bytes key;
    // The salt goes in as its four characters without a terminator, and the 32 bytes asked for
    // give the 64 hex digits of each expected key.
    ASSERT_EQ(BCryptDerive(c.password, Bytes(salt.begin(), salt.end()), c.iterations, 32, &key),
              kSOk);
    EXPECT_EQ(Hex(key), c.key) << c.iterations;
  }
}

TEST(OrvWordBCryptTest, RecordsAreSaltedAndMatchTheirPasswordOnly) {
  WString a, b;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(MakeOrvWordText(u"Secret", &a), kSOk);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(MakeOrvWordText(u"Secret", &b), kSOk);
  // The time is only printed, so a slow machine does not fail the test.
  std::printf("one ORVWord record (%u iterations): %lld ms\n", kOrvWordIterations,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  // The same password gives two different texts, so a record can't be checked by making a new one
  // and comparing; OrvWordMatches has to work from the stored one.
  EXPECT_NE(a, b);
  EXPECT_TRUE(OrvWordMatches(a, u"Secret", BCryptDerive));
  EXPECT_FALSE(OrvWordMatches(a, u"secret", BCryptDerive));
  Bytes r1, r2;
  ASSERT_EQ(BCryptRandom(16, &r1), kSOk);
  ASSERT_EQ(BCryptRandom(16, &r2), kSOk);
  EXPECT_NE(r1, r2);
}

}  // namespace
}  // namespace vardel::settings::win
