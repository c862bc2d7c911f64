// The "ORVWord" record: its text, parsing and the comparison. The key derivation here is a
// stand-in that mixes every input; the Windows test checks BCrypt's PBKDF2 against known answers.
#include "settings/orv_word.h"

#include <gtest/gtest.h>

namespace vardel::settings {
namespace {

// The iteration count only changes the starting value and is not looped over, so a record with
// 100000 iterations costs the tests nothing. h carries on from one key byte to the next, so each
// byte depends on the password, the salt and the bytes before it. Equal input gives an equal key,
// which matching needs.
HResult MixDerive(const std::string& password, const Bytes& salt, uint32_t iterations,
                  size_t keyBytes, Bytes* key) {
  key->assign(keyBytes, 0);
  uint32_t h = 2166136261u ^ iterations;
  for (size_t i = 0; i < keyBytes; ++i) {
    // Without the cast, a character above 0x7F would be sign-extended where char is signed, and
    // the key would differ between platforms.
    for (char c : password) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    for (uint8_t b : salt) h = (h ^ b) * 16777619u;
    (*key)[i] = static_cast<uint8_t>(h >> 24);
  }
  return kSOk;
}

// The counter runs on from call to call, so two records made in a row get different salts. It is
// shared by all tests in the process, so no test may expect particular salt bytes.
HResult CountingRandom(size_t count, Bytes* out) {
  static uint8_t next = 1;
  out->resize(count);
  for (auto& b : *out) b = next++;
  return kSOk;
}

TEST(OrvWordTest, Base64BothWays) {
  // Lengths of one, two and three bytes give two, one and no padding signs. The last case also
  // produces '/' and '+': FF EE starts with the six-bit groups 63 and 62.
  const struct {
    Bytes bytes;
    const char* text;
  } cases[] = {{{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"},
               {{0xFF, 0xEE, 0x00, 0x01}, "/+4AAQ=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.bytes), c.text);
    Bytes back;
    ASSERT_TRUE(FromBase64(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
  Bytes out;
  // In turn: a length that is no multiple of four, three padding signs, text after the padding, a
  // character outside the alphabet, and padding in front.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
    EXPECT_FALSE(FromBase64(bad, &out)) << bad;
  }
}

TEST(OrvWordTest, MadeRecordsHaveTheFormatAFreshSaltAndMatchOnlyTheirPassword) {
  WString a, b;
  ASSERT_EQ(MakeOrvWord(u"Secret", CountingRandom, MixDerive, 100000, &a), kSOk);
  ASSERT_EQ(MakeOrvWord(u"Secret", CountingRandom, MixDerive, 100000, &b), kSOk);
  EXPECT_NE(a, b);  // salted
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(ToUtf8(a).rfind("pbkdf2-sha256$100000$", 0), 0u) << ToUtf8(a);
  EXPECT_EQ(ToUtf8(a).find("Secret"), std::string::npos);
  OrvWord word;
  ASSERT_TRUE(ParseOrvWord(a, &word));
  EXPECT_EQ(word.iterations, 100000u);
  EXPECT_EQ(word.salt.size(), kOrvWordSaltBytes);
  EXPECT_EQ(word.key.size(), kOrvWordKeyBytes);
  EXPECT_EQ(FormatOrvWord(word), a);

  // The two salts differ and both records match, so the key has to be derived with the salt held
  // in the record.
  EXPECT_TRUE(OrvWordMatches(a, u"Secret", MixDerive));
  EXPECT_TRUE(OrvWordMatches(b, u"Secret", MixDerive));
  for (const char16_t* other : {u"secret", u"Secre", u"Secret ", u""}) {
    EXPECT_FALSE(OrvWordMatches(a, other, MixDerive)) << ToUtf8(other);
  }
}

TEST(OrvWordTest, RecordsThatAreNotWholeMatchNothing) {
  WString good;
  ASSERT_EQ(MakeOrvWord(u"abc", CountingRandom, MixDerive, 5, &good), kSOk);
  const std::string g = ToUtf8(good);
  // "pbkdf2-sha256" has 13 characters, so its '$' is at index 13. Searching from 14 finds the one
  // after the iteration count, and the salt's 24 characters follow it.
  const std::string salt = g.substr(g.find('$', 14) + 1, 24);
  const std::string key = g.substr(g.rfind('$') + 1);
  // Most cases change one part of the good record. Four Base64 characters less are three bytes
  // less, so the shortened salt and key still decode and must be refused for their length.
  // 1234567890 would fit in 32 bits, so its refusal is not a matter of overflow.
  const std::string cases[] = {
      "",
      "abc",
      "pbkdf2-sha1$5$" + salt + "$" + key,
      "pbkdf2-sha256$0$" + salt + "$" + key,
      "pbkdf2-sha256$05$" + salt + "$" + key,
      "pbkdf2-sha256$-5$" + salt + "$" + key,
      "pbkdf2-sha256$1234567890$" + salt + "$" + key,
      "pbkdf2-sha256$5$" + salt + "$" + key + "$",
      "pbkdf2-sha256$5$" + salt.substr(4) + "$" + key,
      "pbkdf2-sha256$5$" + salt + "$" + key.substr(4),
      "pbkdf2-sha256$5$" + salt + "$" + key + "AAAA",
  };
  OrvWord word;
  for (const std::string& c : cases) {
    EXPECT_FALSE(ParseOrvWord(FromUtf8(c), &word)) << c;
    EXPECT_FALSE(OrvWordMatches(FromUtf8(c), u"abc", MixDerive)) << c;
  }
  EXPECT_TRUE(OrvWordMatches(good, u"abc", MixDerive));
}

TEST(OrvWordTest, PlatformFailuresArePassedOn) {
  WString text = u"untouched";
  auto noRandom = [](size_t, Bytes*) { return kEFail; };
  EXPECT_EQ(MakeOrvWord(u"abc", noRandom, MixDerive, 5, &text), kEFail);
  auto noDerive = [](const std::string&, const Bytes&, uint32_t, size_t, Bytes*) {
    return kEOutOfMemory;
  };
  EXPECT_EQ(MakeOrvWord(u"abc", CountingRandom, noDerive, 5, &text), kEOutOfMemory);
  // Reports success but delivers only three bytes, so the salt's length has to be checked as well
  // as the result code.
  auto shortRandom = [](size_t, Bytes* out) {
    out->assign(3, 0);
    return kSOk;
  };
  EXPECT_EQ(MakeOrvWord(u"abc", shortRandom, MixDerive, 5, &text), kEUnexpected);
  // Holds after all three failures: the output is written only when the whole record could be
  // made.
  EXPECT_EQ(text, u"untouched");
}

}  // namespace
}  // namespace vardel::settings
