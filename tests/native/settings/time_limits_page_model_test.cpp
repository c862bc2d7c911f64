// The time-limits page against the scripted component and a recording view.
#include "settings/time_limits_page_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/fakes/scripted_component.h"
#include "settings/settings_ids.h"
#include "tests/fakes/fake_system.h"

namespace vardel::settings {
namespace {

using policy::AccountRecord;

// Runs the time-limits page model without a window: a recording view keeps what the model last
// showed, and a scripted component holds the account records in memory. Opening reads the account
// into the values held by the session, user actions on the model change those values, and the
// session's write puts them back into the record. The tests therefore compare three places: the
// view, the session's values and the scripted state. A scripted failure is keyed by the name of
// the component call that is to fail, and a test that needs its own failures or records builds a
// separate session and model.
class RecordingPage : public TimeLimitsPageView {
 public:
  PageValues shown;
  WString labels[2];
  bool locked = false;
  int modifiedPosts = 0;
  std::vector<HResult> errors;

  void ShowValues(const PageValues& v) override { shown = v; }
  // The slider's enum value is the index: the tests read the weekday label at 0 and the weekend
  // label at 1.
  void SetValueLabel(Slider s, const WString& text) override { labels[static_cast<int>(s)] = text; }
  void ApplyLock(bool l, const PageValues&) override { locked = l; }
  void PostModified() override { ++modifiedPosts; }
  void ShowError(HResult code) override { errors.push_back(code); }
};

class Strings : public ui::StringTable {
 public:
  WString Load(int id) override {
    switch (id) {
      case kStrDisable: return u"Disable";
      case kStrHoursADay: return u"%1 hours a day";
      case kStrMinutesADay: return u"%1 minutes a day";
      default: return WString();
    }
  }
};

class TimeLimitsPageModelTest : public ::testing::Test {
 protected:
  // The stored account has both limits on, at 90 and 240 minutes, which are slider positions 3 and
  // 8 at 30 minutes a step. The weekday and weekend values differ on purpose, so a mix-up of the
  // two shows in a test.
  void SetUp() override {
    model_.SetTexts(&texts_);
    clock_.SetLocal(2026, 12, 15, 9, 30);
    AccountRecord r = policy::DefaultAccountRecord(clock_.LocalNow(), u"KIDS-PC");
    r.accountId = 1;
    r.weekdayLimitOn = kVTrue;
    r.weekdayMinutes = 90;
    r.weekendLimitOn = kVTrue;
    r.weekendMinutes = 240;
    r.weekdayNonUseOn = kVTrue;
    r.extraTime.extraMinutes = 45;
    r.extraTime.extraGrantedAt = MakeSysTime(2026, 12, 15, 8, 0);
    r.extraTime.extraRunsUntil = MakeSysTime(2026, 12, 15, 8, 45);
    state_.accounts[1] = r;
    state_.weekLayout = 1;
  }
  HResult Open() { return model_.Open(view_); }

  // Members are built in the order of declaration, and the later ones take the earlier ones: the
  // factory needs the state, the session needs clock, machine and factory, and the model needs the
  // session. Keep this order when adding a member.
  testing::FakeClock clock_;
  testing::FakeMachine machine_;
  policy::ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  // The language file is empty, so the labels come from the string table above.
  const ui::TextService texts_{ui::CLanguageFile(), std::make_unique<Strings>(), u"ENG"};
  SettingsSession session_{clock_, machine_, factory_};
  TimeLimitsPageModel model_{session_};
  RecordingPage view_;
};

TEST_F(TimeLimitsPageModelTest, OpensLockedWithTheStoredValuesAndNoChange) {
  ASSERT_EQ(Open(), kSOk);
  EXPECT_EQ(model_.accountId(), 1);
  EXPECT_EQ(view_.shown.weekdayPosition, 3);
  EXPECT_EQ(view_.shown.weekendPosition, 8);
  EXPECT_TRUE(view_.shown.weekdayNonUseOn);
  EXPECT_FALSE(view_.shown.weekendNonUseOn);
  EXPECT_EQ(view_.shown.weekLayout, 1);
  EXPECT_EQ(view_.labels[0], u"1.5 hours a day");
  EXPECT_EQ(view_.labels[1], u"4.0 hours a day");
  EXPECT_TRUE(view_.locked);
  EXPECT_TRUE(model_.locked());
  EXPECT_EQ(view_.modifiedPosts, 0);  // opening is not a change
  EXPECT_TRUE(view_.errors.empty());
}

TEST_F(TimeLimitsPageModelTest, StoredValuesThePageCannotShowAsTheyAre) {
  struct Case {
    VBool limitOn;
    int32_t minutes;
    VBool nonUseOn;
    int32_t lockMode;
    int position;
    bool windowOn;
    int32_t shownLockMode;
  };
  const Case cases[] = {
      {kVFalse, 120, kVTrue, 1, 0, true, 1},   // limit off: "Disable", not "2.0 hours"
      {kVTrue, 25, 1, 2, 1, false, 2},         // 25 minutes: 30, not "Disable"; flag 1 is off
      {kVTrue, 510, 0, 5, 16, false, 0},       // above 8 hours: 8 hours; lock mode 5 reads 0
  };
  for (const Case& c : cases) {
    state_.accounts[1].weekdayLimitOn = c.limitOn;
    state_.accounts[1].weekdayMinutes = c.minutes;
    state_.accounts[1].weekdayNonUseOn = c.nonUseOn;
    state_.accounts[1].lockMode = c.lockMode;
    // A new session for each case makes the page read the record as just changed, instead of
    // values loaded earlier.
    SettingsSession session(clock_, machine_, factory_);
    TimeLimitsPageModel model(session);
    model.SetTexts(&texts_);
    RecordingPage view;
    ASSERT_EQ(model.Open(view), kSOk);
    EXPECT_EQ(view.shown.weekdayPosition, c.position) << c.minutes;
    EXPECT_EQ(view.shown.weekdayNonUseOn, c.windowOn) << c.nonUseOn;
    EXPECT_EQ(model.Values().lockMode, c.shownLockMode) << c.lockMode;
  }
}

// With no account, opening still succeeds and the id stays 0. Saving is what fails, because there
// is no record to write to.
TEST_F(TimeLimitsPageModelTest, WithoutAnyAccountShowsTheDefaultRecordAndRefusesToSave) {
  state_.accounts.clear();
  ASSERT_EQ(Open(), kSOk);
  EXPECT_EQ(model_.accountId(), 0);
  // The default record's limits (120 and 360 minutes) are off: no limit is shown.
  EXPECT_EQ(view_.labels[0], u"Disable");
  EXPECT_EQ(view_.labels[1], u"Disable");
  EXPECT_EQ(view_.shown.weekdayPosition, 0);
  EXPECT_EQ(view_.shown.weekendPosition, 0);
  EXPECT_FALSE(view_.shown.weekdayNonUseOn);
  EXPECT_FALSE(view_.shown.weekendNonUseOn);
  SysTime start = MakeSysTime(2026, 12, 15, 22, 0), end = MakeSysTime(2026, 12, 15, 7, 0);
  // The expected times carry a weekday as well, since the whole structure is compared: 15 December
  // 2026 is a Tuesday, which is 2 when Sunday is 0.
  start.dayOfWeek = end.dayOfWeek = 2;  // today's date
  EXPECT_EQ(view_.shown.weekdayStart, start);
  EXPECT_EQ(view_.shown.weekdayEnd, end);
  EXPECT_EQ(view_.shown.weekendStart, start);
  EXPECT_EQ(view_.shown.weekendEnd, end);
  EXPECT_EQ(view_.shown.weekLayout, 0);
  EXPECT_EQ(model_.Values().lockMode, 0);
  EXPECT_EQ(session_.WriteValues(), kEInvalidArg);
  EXPECT_TRUE(state_.CallsStartingWith("UpdateAccount").empty());
}

// Only these two calls make Open itself fail. A record that is found but cannot be read is
// reported through the view instead, as a later test shows.
TEST_F(TimeLimitsPageModelTest, OpeningFailuresAreFatalOnlyForComponentAndLookup) {
  for (const char* method : {"Create", "FindAccount"}) {
    // A copy per case keeps one scripted failure from carrying over into the next.
    policy::ScriptedState state = state_;
    state.failures[method] = kEFail;
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock_, machine_, factory);
    TimeLimitsPageModel model(session);
    RecordingPage view;
    EXPECT_EQ(model.Open(view), kEFail) << method;
  }
}

// The report to the main window works like a latch: the first real change posts it, further
// changes stay silent, and OnSaved arms it again.
TEST_F(TimeLimitsPageModelTest, ReportsTheFirstChangeAfterEachSaveOnce) {
  ASSERT_EQ(Open(), kSOk);
  model_.SetEditable(true);
  // The stored 90 minutes opened the slider at 3, so this call changes nothing.
  model_.OnSliderPosition(Slider::kWeekday, 3);  // the same position: nothing
  EXPECT_EQ(view_.modifiedPosts, 0);
  model_.OnSliderPosition(Slider::kWeekday, 5);  // keyboard, wheel or mouse alike
  EXPECT_EQ(view_.labels[0], u"2.5 hours a day");
  EXPECT_EQ(view_.modifiedPosts, 1);
  model_.OnSliderPosition(Slider::kWeekend, 0);
  EXPECT_EQ(view_.labels[1], u"Disable");
  model_.OnSwitchClicked(kIdWeekendSwitch);
  model_.OnPickerChanged(kIdWeekdayStart, MakeSysTime(2026, 12, 15, 21, 0));
  EXPECT_EQ(view_.modifiedPosts, 1);  // several changes, one report
  model_.OnSaved();
  model_.OnPickerChanged(kIdWeekendEnd, MakeSysTime(2026, 12, 15, 6, 0));
  EXPECT_EQ(view_.modifiedPosts, 2);
  model_.OnSaved();
  // The layout was opened as 1, so one click turns it to 0 and shows the values again.
  model_.OnSwitchClicked(kIdWeekSwitch);
  EXPECT_EQ(view_.modifiedPosts, 3);
  EXPECT_EQ(view_.shown.weekLayout, 0);
}

TEST_F(TimeLimitsPageModelTest, SaveWritesTheRecordWithTheStoredExtraTime) {
  ASSERT_EQ(Open(), kSOk);
  model_.SetEditable(true);
  EXPECT_FALSE(view_.locked);
  model_.OnSliderPosition(Slider::kWeekday, 0);
  model_.OnSliderPosition(Slider::kWeekend, 1);
  model_.OnSwitchClicked(kIdWeekendSwitch);
  model_.OnPickerChanged(kIdWeekdayStart, MakeSysTime(2026, 12, 15, 23, 0));  // across midnight
  model_.OnPickerChanged(kIdWeekdayEnd, MakeSysTime(2026, 12, 15, 1, 0));
  model_.OnPickerChanged(kIdWeekendStart, MakeSysTime(2026, 12, 15, 20, 0));  // equal ends
  model_.OnPickerChanged(kIdWeekendEnd, MakeSysTime(2026, 12, 15, 20, 0));
  model_.OnSwitchClicked(kIdWeekSwitch);
  // Set directly on the session, not through the page model: both work on the same values, so the
  // write must pick this up too.
  session_.values().lockMode = policy::kLockInternetOff;  // the main window's combo
  // A grant made meanwhile by the runtime stays as stored.
  state_.accounts[1].extraTime.extraMinutes = 60;
  // Taken after Open and after the new grant. The write must start from the record as it is stored
  // now; writing back the copy read at opening would undo the grant and restore 45 minutes.
  const policy::ExtraTimeRecord stored = state_.accounts[1].extraTime;
  state_.accounts[1].reservedText1 = u"old";
  // Changed after Open, so the record gets the new name only if the name is fetched at save time.
  machine_.name = u"KIDS-PC2";

  ASSERT_EQ(session_.WriteValues(), kSOk);
  const AccountRecord& r = state_.accounts[1];
  EXPECT_EQ(r.accountId, 1);
  EXPECT_EQ(r.lockMode, policy::kLockInternetOff);
  EXPECT_EQ(r.computerName, u"KIDS-PC2");
  EXPECT_EQ(r.reservedText1, u"");
  EXPECT_EQ(r.weekdayLimitOn, kVFalse);
  EXPECT_EQ(r.weekdayMinutes, 0);
  EXPECT_EQ(r.weekendLimitOn, kVTrue);
  EXPECT_EQ(r.weekendMinutes, 30);
  EXPECT_EQ(r.weekdayNonUseOn, kVTrue);
  EXPECT_EQ(r.weekdayNonUseStart, MakeSysTime(2026, 12, 15, 23, 0));
  EXPECT_EQ(r.weekdayNonUseEnd, MakeSysTime(2026, 12, 15, 1, 0));
  EXPECT_EQ(r.weekendNonUseOn, kVTrue);
  // Equal start and end times are written as they are, neither rejected nor moved apart.
  EXPECT_EQ(r.weekendNonUseStart, r.weekendNonUseEnd);
  EXPECT_EQ(r.extraTime, stored);
  EXPECT_EQ(state_.weekLayout, 0);
}

// An off limit shows as position 0, so the write must turn that position back into an off flag.
// Otherwise a save without edits would put a limit in force that the user had switched off.
TEST_F(TimeLimitsPageModelTest, SavingUnchangedValuesKeepsAnOffLimitOff) {
  state_.accounts[1].weekdayLimitOn = kVFalse;  // 90 minutes kept, but not in force
  ASSERT_EQ(Open(), kSOk);
  ASSERT_EQ(session_.WriteValues(), kSOk);
  EXPECT_EQ(state_.accounts[1].weekdayLimitOn, kVFalse);
  EXPECT_EQ(state_.accounts[1].weekendLimitOn, kVTrue);
  EXPECT_EQ(state_.accounts[1].weekendMinutes, 240);
}

TEST_F(TimeLimitsPageModelTest, SaveFailuresReturnTheirCodeAndKeepTheControls) {
  struct Case {
    const char* failing;
    bool recordWritten;
  };
  // The record is written before the week layout. When the layout call fails, the new record is
  // therefore already stored and is not rolled back, though the save returns the error.
  const Case cases[] = {{"GetAccount", false}, {"UpdateAccount", false}, {"SetWeekLayout", true}};
  for (const Case& c : cases) {
    policy::ScriptedState state = state_;
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock_, machine_, factory);
    TimeLimitsPageModel model(session);
    RecordingPage view;
    ASSERT_EQ(model.Open(view), kSOk);
    model.SetEditable(true);
    model.OnSliderPosition(Slider::kWeekday, 7);
    // Set only after Open, so that the failure hits the save and not the loading of the page.
    state.failures[c.failing] = static_cast<HResult>(0x80070015u);
    EXPECT_EQ(session.WriteValues(), static_cast<HResult>(0x80070015u)) << c.failing;
    // Position 7 is 7 * 30 = 210 minutes, while the fixture stored 90, so 210 proves that the
    // record was written.
    EXPECT_EQ(state.accounts[1].weekdayMinutes == 210, c.recordWritten) << c.failing;
    EXPECT_FALSE(view.locked) << c.failing;
  }
}

TEST_F(TimeLimitsPageModelTest, ComputerNameFailureNeverReadsAsSuccess) {
  ASSERT_EQ(Open(), kSOk);
  machine_.fails = true;
  // Error 111 is 0x6F, which becomes 0x8007006F as a result code.
  machine_.lastError = Win32Error{111};
  EXPECT_EQ(session_.WriteValues(), static_cast<HResult>(0x8007006Fu));
  // A failed call can leave a last error of 0, which converted directly would read as success; the
  // general failure code takes its place.
  machine_.lastError = Win32Error{0};
  EXPECT_EQ(session_.WriteValues(), kEFail);
  EXPECT_TRUE(state_.CallsStartingWith("UpdateAccount").empty());
}

TEST_F(TimeLimitsPageModelTest, ARecordThatCouldNotBeReadIsNeverOverwritten) {
  state_.failures["GetAccount"] = kEAccessDenied;
  // Open succeeds although the record could not be read; the view gets the error once.
  ASSERT_EQ(Open(), kSOk);
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_EQ(view_.errors[0], kEAccessDenied);
  state_.failures.clear();
  model_.SetEditable(true);
  model_.OnSliderPosition(Slider::kWeekday, 1);
  // The component works again by now, yet the save still returns the code from opening. The page
  // never held the stored values, so writing them would replace the account's settings with ones
  // the user never saw.
  EXPECT_EQ(session_.WriteValues(), kEAccessDenied);
  EXPECT_EQ(state_.accounts[1].weekdayMinutes, 90);
}

TEST_F(TimeLimitsPageModelTest, AnAccountMadeAfterOpeningIsFoundAtSave) {
  state_.accounts.clear();
  ASSERT_EQ(Open(), kSOk);
  // The password dialog adds the account at the first start.
  AccountRecord r = policy::DefaultAccountRecord(clock_.LocalNow(), u"KIDS-PC");
  r.accountId = 4;
  state_.accounts[4] = r;
  // Edited while no account exists yet. The save has to find account 4 and keep this edit:
  // position 2 gives 60 minutes, not the 120 of the default record.
  model_.OnSliderPosition(Slider::kWeekday, 2);
  ASSERT_EQ(session_.WriteValues(), kSOk);
  EXPECT_EQ(model_.accountId(), 4);
  EXPECT_EQ(state_.accounts[4].weekdayLimitOn, kVTrue);
  EXPECT_EQ(state_.accounts[4].weekdayMinutes, 60);
}

}  // namespace
}  // namespace vardel::settings
