// The channel's messages: every value comes back as sent, and a message that is not whole is
// refused with its own status and no output, whatever its bytes.
#include "component/broker_wire.h"

#include <gtest/gtest.h>

namespace vardel::component::broker {
namespace {

using policy::AccountRecord;

// Fills the record with values a narrowing or normalising encoder would damage: a negative number,
// an empty text, a flag that is neither kVTrue nor kVFalse, and times that are no real dates. Two
// tests share it, one for the round trip and one for truncation, so a value made plainer here
// weakens both.
AccountRecord FullAccount() {
  AccountRecord r;
  r.accountId = 7;
  r.lockMode = policy::kLockInternetOff;
  // The last character lies outside the basic plane and takes two UTF-16 units, so this name is 10
  // units long though it shows 9 characters.
  r.computerName = u"KIDS-PC \U0001F600";
  r.reservedText1 = u"a";
  r.reservedText2 = u"";
  r.weekdayLimitOn = kVTrue;
  r.weekdayMinutes = 90;
  r.weekendLimitOn = kVFalse;
  r.weekendMinutes = -3;
  r.weekdayNonUseOn = kVTrue;
  r.weekdayNonUseStart = SysTime{0, 0, 0, 0, 21, 30, 0, 0};
  r.weekdayNonUseEnd = SysTime{0, 0, 0, 0, 7, 0, 59, 999};
  r.weekendNonUseOn = 5;  // not a VARIANT_BOOL: still carried as it is
  r.weekendNonUseStart = SysTime{2026, 3, 1, 2, 3, 4, 5, 6};
  r.weekendNonUseEnd = SysTime{65535, 12, 6, 31, 23, 59, 59, 0};
  r.extraTime = {45, SysTime{2026, 3, 2, 1, 10, 0, 0, 0}, SysTime{2026, 3, 2, 1, 10, 45, 0, 0}};
  return r;
}

// One reply carries all the kinds of value together, so a value read with the wrong width also
// shifts those after it. The output pointers must stand in the same order as the encoded values.
TEST(BrokerWireTest, EveryKindOfValueComesBackAsSent) {
  const AccountRecord account = FullAccount();
  policy::SessionRecord session;
  // The cast keeps the low byte, so index 37 would give 259 - 256 = 3. Neighbouring bytes differ,
  // which makes a shifted copy show up.
  for (size_t i = 0; i < session.componentData.size(); ++i) session.componentData[i] = uint8_t(i * 7);
  session.sessionLastTime = SysTime{2026, 3, 2, 1, 10, 1, 2, 3};
  policy::ClockChangeRecord change;
  change.bytes[0] = 0xFF;
  change.bytes[19] = 0x80;
  const policy::ServiceStatusRecord status{1, 0x10, 4, 0xFFFFFFFF, 5, 6, 7, 8};
  // A null text and an empty text are different values and must stay so across the wire; the three
  // comparisons below tell them apart.
  const NullableWString none, empty = WString(), text = WString(u"hint");

  // The lowest int32_t is written as a subtraction because 2147483648 alone does not fit an int.
  const std::string reply = EncodeReply(static_cast<uint16_t>(Method::kGetAccount), kSOk, account,
                                        session, change, status, none, empty, text, true,
                                        int32_t{-2147483647 - 1});
  AccountRecord a;
  policy::SessionRecord s;
  policy::ClockChangeRecord c;
  policy::ServiceStatusRecord st;
  // n1 starts with text, so it can equal none afterwards only if decoding a null clears what was
  // there.
  NullableWString n1 = u"x", n2, n3;
  bool flag = false;
  int32_t number = 0;
  ASSERT_EQ(DecodeReply(reply, Method::kGetAccount, &a, &s, &c, &st, &n1, &n2, &n3, &flag, &number),
            kSOk);
  EXPECT_EQ(a, account);
  EXPECT_EQ(s.componentData, session.componentData);
  EXPECT_EQ(s.sessionLastTime, session.sessionLastTime);
  EXPECT_EQ(c.bytes, change.bytes);
  EXPECT_EQ(st.controlsAccepted, 0xFFFFFFFFu);
  EXPECT_EQ(st.waitHint, 8u);
  EXPECT_EQ(n1, none);
  EXPECT_EQ(n2, empty);
  EXPECT_EQ(n3, text);
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, -2147483647 - 1);
}

// A usage history comes back whole; a day's allowance kind outside 0..2 or more days or
// sessions than a history carries make the reply malformed, and nothing is written.
TEST(BrokerWireTest, AUsageHistoryComesBackAsSentAndIsCheckedOnTheWay) {
  policy::UsageHistory history;
  using Allowance = policy::DayUsage::Allowance;
  // The three days use the three allowance kinds, and 1440 minutes is a full day (24 * 60).
  history.days = {{20540, 45, Allowance::kLimit, 120, 30, true},
                  {20541, 0, Allowance::kUnknown, 0, 0, false},
                  {20542, 1440, Allowance::kNoLimit, 0, 0, false}};
  history.todaysSessions = {{SysTime{2026, 3, 2, 1, 7, 5, 0, 0}, SysTime{2026, 3, 2, 1, 7, 50, 0, 0}, 45, false},
                            {SysTime{2026, 3, 2, 1, 17, 55, 0, 0}, SysTime{2026, 3, 2, 1, 18, 0, 0, 0}, 5, true}};
  const auto id = static_cast<uint16_t>(Method::kGetUsageHistory);
  const std::string reply = EncodeReply(id, kSOk, history);
  policy::UsageHistory back;
  ASSERT_EQ(DecodeReply(reply, Method::kGetUsageHistory, &back), kSOk);
  // The sizes are asserted, not just expected, because the loop and the checks below index into
  // the vectors.
  ASSERT_EQ(back.days.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.days[i].day, history.days[i].day);
    EXPECT_EQ(back.days[i].minutesUsed, history.days[i].minutesUsed);
    EXPECT_EQ(back.days[i].allowance, history.days[i].allowance);
    EXPECT_EQ(back.days[i].allowanceMinutes, history.days[i].allowanceMinutes);
    EXPECT_EQ(back.days[i].extraMinutesGranted, history.days[i].extraMinutesGranted);
    EXPECT_EQ(back.days[i].clockChanged, history.days[i].clockChanged);
  }
  ASSERT_EQ(back.todaysSessions.size(), 2u);
  EXPECT_EQ(back.todaysSessions[1].began, history.todaysSessions[1].began);
  EXPECT_EQ(back.todaysSessions[1].last, history.todaysSessions[1].last);
  EXPECT_EQ(back.todaysSessions[1].minutes, 5);
  EXPECT_TRUE(back.todaysSessions[1].running);

  // The first day's allowance kind sits after the header, the status, the count and two numbers.
  const size_t kindAt = kHeaderBytes + 4 + 4 + 8;
  std::string badKind = reply;
  // 3 is the first value past the valid kinds 0..2.
  badKind[kindAt] = 3;
  std::string tooManyDays = reply;
  // Only the day count changes and the reply keeps its length, so the count now promises more days
  // than there are bytes for.
  tooManyDays[kHeaderBytes + 4] = static_cast<char>(0xFF);
  for (const std::string& bad : {badKind, tooManyDays}) {
    policy::UsageHistory untouched;
    // The one preset day would vanish if the decoder cleared or filled the output before it had
    // checked the whole reply.
    untouched.days.resize(1);
    EXPECT_EQ(DecodeReply(bad, Method::kGetUsageHistory, &untouched), kEWireMalformed);
    EXPECT_EQ(untouched.days.size(), 1u);
  }
}

TEST(BrokerWireTest, RequestHeadersAreCheckedBeforeAnythingIsRead) {
  const std::string good = EncodeRequest(Method::kGetAccount, int32_t{1});
  // Changes one byte in a copy of the good request, so each such case has a single defect. The
  // magic starts at offset 0, the version at 4 and the method at 6, low byte first.
  auto with = [&](size_t at, char value) {
    std::string m = good;
    m[at] = value;
    return m;
  };
  const struct {
    const char* name;
    std::string message;
    HResult status;
    // The method number is reported even when it is unknown, as for kLastMethod + 1; a message
    // refused for its magic, version or size reports 0.
    uint16_t rawMethod;
  } cases[] = {
      {"empty", "", kEWireMalformed, 0},
      {"shorter than a header", good.substr(0, 7), kEWireMalformed, 0},
      {"wrong magic", with(0, 'X'), kEWireMalformed, 0},
      {"another version", with(4, 2), kEWireVersion, 0},
      {"method 0", with(6, 0), kEWireUnknownMethod, 0},
      {"method after the last", with(6, kLastMethod + 1), kEWireUnknownMethod, kLastMethod + 1},
      {"oversized", good + std::string(kMaxMessageBytes, '\0'), kEWireTooLarge, 0},
      {"good", good, kSOk, static_cast<uint16_t>(Method::kGetAccount)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Method method{};
    // 99 is expected by no case, so the check on raw also proves that a refusal sets it.
    uint16_t raw = 99;
    WireReader body;
    EXPECT_EQ(ReadRequestHeader(c.message, &method, &raw, &body), c.status);
    EXPECT_EQ(raw, c.rawMethod);
  }
}

TEST(BrokerWireTest, BadRepliesAreRefusedAndWriteNoOutput) {
  // EncodeReply takes the plain number, which lets a case below encode a reply for id + 1.
  const auto id = static_cast<uint16_t>(Method::kVerifyPassword);
  const std::string good = EncodeReply(id, kSOk, true);
  std::string flagTwo = good;
  flagTwo.back() = 2;
  // Without outputs the reply ends after the status, so a text can be appended by hand.
  std::string hugeText = EncodeReply(id, kSOk);
  // As a byte count this is 4294967295 * 2, which wraps to 4294967294 in 32 bits; the length has
  // to be checked without such a product overflowing.
  for (char b : {'\xFF', '\xFF', '\xFF', '\xFF'}) hugeText.push_back(b);  // 4 G units
  std::string longText = EncodeReply(id, kSOk);
  WireWriter w;
  // One unit over the limit, with all its bytes present at two per unit, so the limit alone is the
  // reason to refuse.
  w.U32(kMaxTextUnits + 1);
  longText += w.bytes() + std::string(2 * (kMaxTextUnits + 1), 'a');
  // A failure status comes back as DecodeReply's own result. Bytes after a failure are malformed,
  // so the access-denied case also shows that EncodeReply drops the outputs of a failed call.
  const struct {
    const char* name;
    std::string reply;
    HResult status;
  } cases[] = {
      {"empty", "", kEWireMalformed},
      {"no status", good.substr(0, kHeaderBytes), kEWireMalformed},
      {"no output", good.substr(0, good.size() - 1), kEWireMalformed},
      {"a byte too many", good + "x", kEWireMalformed},
      {"a flag of 2", flagTwo, kEWireMalformed},
      {"another method's reply", EncodeReply(id + 1, kSOk, true), kEWireMalformed},
      {"another version", [&] { std::string m = good; m[4] = 9; return m; }(), kEWireVersion},
      {"a failure", EncodeReply(id, kEAccessDenied, true), kEAccessDenied},
      {"a failure with bytes after it", EncodeReply(id, kEFail) + "x", kEWireMalformed},
      {"oversized", good + std::string(kMaxMessageBytes, '\0'), kEWireTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the case with a byte too many, a valid true precedes the extra byte; out stays false only
    // if outputs are written after the whole reply has been checked.
    bool out = false;
    EXPECT_EQ(DecodeReply(c.reply, Method::kVerifyPassword, &out), c.status);
    EXPECT_FALSE(out);
  }
  for (const std::string& text : {hugeText, longText}) {
    WString out = u"kept";
    EXPECT_EQ(DecodeReply(text, Method::kVerifyPassword, &out), kEWireMalformed);
    EXPECT_EQ(out, u"kept");
  }
}

// Every shortened form of a request is refused whole: no read past its end, no partial value.
TEST(BrokerWireTest, EveryTruncationOfARequestIsMalformed) {
  const std::string whole = EncodeRequest(Method::kUpdateAccount, int32_t{1}, FullAccount());
  // Starts with an empty body, since shorter messages fail in the header, and stops one byte short
  // of the whole request.
  for (size_t size = kHeaderBytes; size < whole.size(); ++size) {
    const std::string part = whole.substr(0, size);
    Method method{};
    uint16_t raw = 0;
    WireReader body;
    // The header check does not look at the body's length, so a truncated body is found only by
    // ReadAll.
    ASSERT_EQ(ReadRequestHeader(part, &method, &raw, &body), kSOk);
    int32_t id = 0;
    AccountRecord record;
    EXPECT_FALSE(ReadAll(body, &id, &record)) << size;
  }
}

}  // namespace
}  // namespace vardel::component::broker
