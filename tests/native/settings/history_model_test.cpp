// The usage history window's model against the scripted component: what it shows in each case
// (no account, no usage, a failure, the days and today's sessions), its scale and the sentences
// that name the bars and the sessions.
#include "settings/history_model.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::settings {
namespace {

using policy::DayUsage;
using Allowance = DayUsage::Allowance;

// Fixed formats that take nothing from the user's locale, so the expected sentences are the same
// on every machine: 2026-12-15 as a long date, 15 as a day label, 07:05 as a time.
class IsoFormat : public DateFormat {
 public:
  WString LongDate(const SysTime& d) override { return Digits("%04u-%02u-%02u", d.year, d.month, d.day); }
  WString DayLabel(const SysTime& d) override { return Digits("%u", d.day); }
  WString Time(const SysTime& t) override { return Digits("%02u:%02u", t.hour, t.minute); }

 private:
  // DayLabel passes one value and Time two. The zeros that fill the rest still reach snprintf,
  // which ignores arguments its format does not use and never writes past the buffer.
  static WString Digits(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return FromUtf8(text);
  }
};

// Each text differs from the others, so a sentence built from the wrong one fails the comparison.
// The running session puts %2 before %1, which shows that values are placed by number and not by
// position.
HistoryTexts Texts() {
  HistoryTexts t;
  t.noAccount = u"No account.";
  t.noUsage = u"Not used.";
  t.readFailed = u"Could not read (%1).";
  t.dayUsed = u"%1: %2 minutes used";
  t.dayLimit = u"allowance %1 minutes";
  t.dayNoLimit = u"no limit";
  t.dayExtra = u"%1 extra minutes";
  t.dayClock = u"clock changed";
  t.session = u"%1 to %2, %3 minutes";
  t.sessionRunning = u"%2 minutes since %1";
  t.noSessions = u"None.";
  return t;
}

class HistoryModelTest : public ::testing::Test {
 protected:
  // Starts from an account for KIDS-PC and 30 days without a minute used, at 18:00 on the last of
  // them. A test then fills in only the days it is about.
  void SetUp() override {
    clock_.SetLocal(2026, 12, 15, 18, 0);
    policy::AccountRecord r = policy::DefaultAccountRecord(clock_.LocalNow(), u"KIDS-PC");
    r.accountId = 1;
    state_.accounts[1] = r;
    const int64_t today = DayNumber(2026, 12, 15);
    // Both ends are included: today - 29 up to today makes 30 entries, oldest first. Day() relies
    // on this order and count.
    for (int64_t day = today - 29; day <= today; ++day) {
      DayUsage d;
      d.day = day;
      state_.usageHistory.days.push_back(d);
    }
  }
  // Counts back from today: Day(0) is the last entry, index 29, and Day(29) the first. Nothing
  // checks the range, so daysAgo must stay within 0 to 29.
  DayUsage& Day(int daysAgo) { return state_.usageHistory.days[29 - daysAgo]; }

  testing::FakeClock clock_;
  testing::FakeMachine machine_;
  policy::ScriptedState state_;
  // Members are built in the order they are declared, so the state must stand above the factory
  // made from it, and the clock and machine above the model.
  policy::ScriptedFactory factory_{state_};
  HistoryModel model_{clock_, machine_};
  IsoFormat format_;
};

// Values go where each language puts them; "%%" is a percent sign, a number without a value
// gives nothing, any other '%' stays.
TEST(FillPlaceholdersTest, PutsEachValueWhereTheTextSays) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"%1: %2 minutes", u"Mon: 45 minutes"},
      {u"%2 minutes on %1", u"45 minutes on Mon"},
      {u"100%% of %1", u"100% of Mon"},
      {u"%3 and %", u" and %"},
      {u"%a %1%", u"%a Mon%"},
  };
  // Two values go into every text, so %3 has none and disappears. In "%a %1%" the %a is no
  // placeholder and stays, %1 becomes Mon, and the last '%' has nothing after it and stays too.
  for (const auto& c : cases) {
    EXPECT_EQ(FillPlaceholders(c.text, {u"Mon", u"45"}), c.expected) << ToUtf8(c.text);
  }
}

// One model is loaded again for each case, so a load must replace the state and the message left
// by the one before it.
TEST_F(HistoryModelTest, SaysWhyThereIsNothingToShow) {
  const struct {
    const char* name;
    const char* computer;
    std::map<std::string, HResult> failures;
    HistoryModel::State state;
    const char16_t* message;
  } cases[] = {
      {"an account, no minute used", "KIDS-PC", {}, HistoryModel::State::kNoUsage, u"Not used."},
      {"no account for this computer", "OTHER-PC", {}, HistoryModel::State::kNoAccount,
       u"No account."},
      {"the component cannot be made", "KIDS-PC", {{"Create", kEAccessDenied}},
       HistoryModel::State::kFailed, u"Could not read (0x80070005)."},
      {"the history cannot be read", "KIDS-PC", {{"GetUsageHistory", kEFail}},
       HistoryModel::State::kFailed, u"Could not read (0x80004005)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.name = FromUtf8(c.computer);
    // Replaces the whole map, so the failure scripted for one case does not reach the next. Each
    // key names the component call that fails.
    state_.failures = c.failures;
    model_.Load(factory_, kHistoryShortRange);
    EXPECT_EQ(model_.state(), c.state);
    EXPECT_EQ(model_.Message(Texts()), c.message);
    // Reading never makes an account.
    EXPECT_EQ(state_.accounts.size(), 1u);
    // The count above would not notice an existing record being rewritten, so the calls themselves
    // are checked too.
    EXPECT_TRUE(state_.CallsStartingWith("AddAccount").empty());
    EXPECT_TRUE(state_.CallsStartingWith("UpdateAccount").empty());
  }
}

TEST_F(HistoryModelTest, ShowsTheRangeOfDaysWithTheirNamesAndTodaysSessions) {
  Day(0).minutesUsed = 50;
  Day(0).allowance = Allowance::kLimit;
  Day(0).allowanceMinutes = 120;
  // Yesterday went past its 120 minutes but stayed within the 195 it had with the extra time.
  Day(1).minutesUsed = 190;
  Day(1).allowance = Allowance::kLimit;
  Day(1).allowanceMinutes = 120;
  Day(1).extraMinutesGranted = 75;
  Day(2).allowance = Allowance::kNoLimit;
  Day(2).minutesUsed = 30;
  Day(2).clockChanged = true;
  Day(20).minutesUsed = 400;  // only in the longer range
  // Start, end, minutes, and whether the session is still running. The second one is, so its end
  // at the clock's 18:00 does not appear in its sentence.
  state_.usageHistory.todaysSessions = {
      {MakeSysTime(2026, 12, 15, 7, 5), MakeSysTime(2026, 12, 15, 7, 50), 45, false},
      {MakeSysTime(2026, 12, 15, 17, 55), MakeSysTime(2026, 12, 15, 18, 0), 5, true},
  };

  model_.Load(factory_, kHistoryShortRange);
  ASSERT_EQ(model_.state(), HistoryModel::State::kShown);
  ASSERT_EQ(model_.days().size(), 14u);
  EXPECT_EQ(model_.days().back().day, DayNumber(2026, 12, 15));
  EXPECT_EQ(model_.Message(Texts()), u"");
  // The scale's top in whole hours over bars and limits with their extra time: 120 + 75.
  EXPECT_EQ(model_.ScaleMinutes(), 240);
  const HistoryTexts texts = Texts();
  // The model keeps the days oldest first: with 14 of them, index 13 is today, 12 yesterday and 0
  // the day 13 days back, 2026-12-02.
  EXPECT_EQ(model_.DayName(13, texts, format_), u"2026-12-15: 50 minutes used; allowance 120 minutes");
  EXPECT_EQ(model_.DayName(12, texts, format_),
            u"2026-12-14: 190 minutes used; allowance 120 minutes; 75 extra minutes");
  EXPECT_EQ(model_.DayName(11, texts, format_),
            u"2026-12-13: 30 minutes used; no limit; clock changed");
  // A day left as SetUp made it has neither a limit nor "no limit" recorded, so its name ends
  // after the minutes.
  EXPECT_EQ(model_.DayName(0, texts, format_), u"2026-12-02: 0 minutes used");
  ASSERT_EQ(model_.sessions().size(), 2u);
  EXPECT_EQ(model_.SessionLine(0, texts, format_), u"07:05 to 07:50, 45 minutes");
  EXPECT_EQ(model_.SessionLine(1, texts, format_), u"5 minutes since 17:55");

  model_.Load(factory_, kHistoryLongRange);
  ASSERT_EQ(model_.days().size(), 30u);
  // The 400 minutes of 20 days ago are in range now and exceed yesterday's 195, so the top becomes
  // the next whole hour: 7 x 60 = 420.
  EXPECT_EQ(model_.ScaleMinutes(), 420);
  // Minutes only beyond the short range: nothing to show in 14 days, the bars in 30.
  for (int ago : {0, 1, 2}) Day(ago) = DayUsage{DayNumber(2026, 12, 15) - ago};
  // With the sessions gone too, only the 400 minutes of Day(20) are left to decide between
  // kNoUsage and kShown.
  state_.usageHistory.todaysSessions.clear();
  model_.Load(factory_, kHistoryShortRange);
  EXPECT_EQ(model_.state(), HistoryModel::State::kNoUsage);
  model_.Load(factory_, kHistoryLongRange);
  EXPECT_EQ(model_.state(), HistoryModel::State::kShown);
}

}  // namespace
}  // namespace vardel::settings
