// The lock-screen dialogs' model against the scripted component and a recording view.
#include "runtime/lock_dialog_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::runtime {
namespace {

using policy::ScriptedState;

// Stands in for the window: it keeps what the model writes and hands back what the test typed or
// selected. Nothing is reset between dialogs, so a test that opens several assigns a fresh view
// when old texts or closes would disturb its checks.
class RecordingView : public LockDialogView {
 public:
  std::map<int, WString> texts;
  std::vector<WString> entries;
  int selection = -1;
  std::map<int, bool> enabled;
  WString password;
  // Holds the timers running now, while started keeps the history of starts; a stopped timer
  // leaves this set but stays in started.
  std::set<unsigned> timers;
  std::vector<unsigned> started;
  std::vector<std::pair<int, HResult>> errors;
  std::vector<int> closes;
  std::function<void()> duringError;  // runs while the message dialog is "open"

  void SetItemText(int id, const WString& text) override { texts[id] = text; }
  void AddListEntry(const WString& text) override { entries.push_back(text); }
  void SelectListEntry(int index) override { selection = index; }
  void EnableItem(int id, bool on) override { enabled[id] = on; }
  WString PasswordText() override { return password; }
  // Returns the field that SelectListEntry writes, so the model reads back its own opening
  // selection until the test overwrites it.
  int SelectedListEntry() override { return selection; }
  void StartTimer(unsigned id) override {
    timers.insert(id);
    started.push_back(id);
  }
  void StopTimer(unsigned id) override { timers.erase(id); }
  void ShowError(int kind, HResult code) override {
    // Recorded before the hook runs, so code inside the hook already sees this error in the list.
    errors.emplace_back(kind, code);
    if (duringError) duringError();
  }
  void Close(int endCode) override { closes.push_back(endCode); }
};

// Supplies the built-in texts by id. An id without an entry, such as 1106, gives an empty string
// instead of failing.
class EnglishStrings : public ui::StringTable {
 public:
  WString Load(int id) override {
    static const std::map<int, WString> texts = {
        {1100, u"Password"},   {1101, u"Extra time"}, {1102, u"Time remaining"},
        {1103, u"Save"},       {1104, u"Cancel"},     {1105, u"ShutDown"},
        {1107, u"15 minutes"}, {1108, u"30 minutes"}, {1109, u"1 hour"},
        {1110, u"1.5 hours"},  {1111, u"2 hours"},    {1112, u"2.5 hours"},
        {1113, u"3 hours"},    {1114, u"Rest of the day"},
        {1115, u"System time is incorrect."},         {1116, u"Warning"}};
    auto it = texts.find(id);
    return it == texts.end() ? WString() : it->second;
  }
};

// The button's text before any dialog opens. Finding it unchanged afterwards proves that the model
// did not write to the button.
const WString kTemplateSecond = u"&ShutDown";

class LockDialogModelTest : public ::testing::Test {
 protected:
  // Builds account 1 with a shutdown lock and the password "Secret", then gives the second button
  // its template text. Tests that replace view_ lose that template text, but the account stays.
  void SetUp() override {
    policy::AccountRecord record;
    record.accountId = 1;
    record.computerName = u"KIDS-PC";
    record.lockMode = policy::kLockShutdown;
    state_.accounts[1] = record;
    state_.passwords[1] = WString(u"Secret");
    view_.texts[kIdSecondButton] = kTemplateSecond;
  }
  void SetLockMode(int32_t mode) { state_.accounts[1].lockMode = mode; }

  // A dialog of the profile opened with the creator's minutes; the model's Open status.
  LockDialogModel& Open(const LockDialogProfile& profile, int32_t minutes,
                        std::function<void(LockDialogState&)> setup = nullptr) {
    // Destroys the model of the previous call, so a reference returned by an earlier Open must not
    // be used from here on.
    model_ = std::make_unique<LockDialogModel>(profile, session_);
    // Minutes and setup have to be in place before the model opens, because opening picks the
    // phase, timer and first texts from them.
    model_->SetMinutes(minutes);
    if (setup) setup(model_->State());
    const ui::TextService texts(language_, std::make_unique<EnglishStrings>(), u"ENG");
    openStatus_ = model_->Open(view_, texts);
    return *model_;
  }
  void Ticks(int n) {
    // The timer id is read afresh for each tick, so one call can run through the warning timer and
    // on into the lock timer.
    for (int i = 0; i < n; ++i) model_->OnTimer(model_->State().timerId);
  }
  // Picks the three calls that act on the machine out of the full call log, in their order, so
  // that account and password queries do not disturb the comparison.
  std::vector<std::string> MachineCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : state_.calls) {
      if (c == "ShutdownComputer()" || c == "DisableInternet()" || c == "StartPolicyService()") {
        out.push_back(c);
      }
    }
    return out;
  }

  // Declaration order matters: the factory is built on the state, and the session on the factory,
  // clock and machine. Members are destroyed in reverse, so the model goes before the session and
  // view it was given.
  ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  testing::FakeClock clock_;
  testing::FakeMachine machine_;
  RuntimeSession session_{factory_, clock_, machine_};
  ui::CLanguageFile language_;  // the texts the next Open reads
  RecordingView view_;
  std::unique_ptr<LockDialogModel> model_;
  // Starts as a failure, so a check for success cannot pass before Open has stored a real status.
  HResult openStatus_ = kEUnexpected;
};

TEST_F(LockDialogModelTest, CreatorMinutesChooseThePhaseAndTheFirstText) {
  // Zero minutes skips the warning and starts the lock phase at 120 seconds, shown as " 2: 0". A
  // positive count starts the warning: 15 minutes are 900 seconds, shown as "15:00".
  const struct {
    int32_t minutes;
    const char16_t* shown;
    unsigned timer;
    const char16_t* second;
    bool dismissOnly;
  } cases[] = {
      {0, u" 2: 0", kLockTimer, u"ShutDown", false},
      {1, u"01:00", kWarningTimer, u"Cancel", true},
      {15, u"15:00", kWarningTimer, u"Cancel", true},
      {-1, u"-1: 0", kLockTimer, u"ShutDown", false},  // negative seconds stay, not 120
      {90, u"90:00", kWarningTimer, u"Cancel", true},  // minutes are not wrapped at the hour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    // The fresh view has no template text, so the second button's text checked below was written
    // by this opening.
    view_ = RecordingView();
    LockDialogModel& model = Open(kPasswordDlgProfile, c.minutes);
    ASSERT_EQ(openStatus_, kSOk);
    EXPECT_EQ(view_.texts[kIdCountdown], c.shown);
    EXPECT_EQ(view_.started, std::vector<unsigned>{c.timer});
    EXPECT_EQ(view_.texts[kIdSecondButton], c.second);
    EXPECT_EQ(model.State().dismissOnly, c.dismissOnly);
    EXPECT_EQ(model.State().remainingSeconds, c.minutes == 0 ? 120 : c.minutes * 60);
  }
}

TEST_F(LockDialogModelTest, DisplayRules) {
  // Both formats split the count into minutes and seconds and differ in padding: 9 seconds give
  // "00:09" on a tick but " 0: 9" at the lock start. Division truncates toward zero, so -61 gives
  // -1 minute and -1 second, each with its own sign. The last row, 1099511627776 seconds, is
  // 18325193796 minutes and 16 seconds, which needs 64-bit minutes.
  const struct {
    int64_t seconds;
    const char16_t* tick;
    const char16_t* lockStart;
  } cases[] = {{120, u"02:00", u" 2: 0"},  {119, u"01:59", u" 1:59"},
               {9, u"00:09", u" 0: 9"},    {0, u"00:00", u" 0: 0"},
               {5400, u"90:00", u"90: 0"}, {-61, u"-01:-01", u"-1:-1"},
               {int64_t{1} << 40, u"18325193796:16", u"18325193796:16"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LockDialogModel::TickText(c.seconds), c.tick) << c.seconds;
    EXPECT_EQ(LockDialogModel::LockStartText(c.seconds), c.lockStart) << c.seconds;
  }
}

TEST_F(LockDialogModelTest, LockCountdownPerformsTheLockModeAfter120Ticks) {
  const struct {
    int32_t lockMode;    // -1: GetLockMode fails
    const char* action;
    const char16_t* second;
  } cases[] = {{0, "ShutdownComputer()", u"ShutDown"},
               {1, "DisableInternet()", u"Internet Off"},
               {-1, "DisableInternet()", u"Internet Off"}};  // unreadable counts as Internet Off
  // Without this entry the button would keep its earlier text, and the two rows that expect
  // "Internet Off" would fail.
  language_.Add(u"MSG_INTERNET_OFF", u"Internet Off");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The state outlives each dialog, so the calls and failures of the previous row are cleared
    // before the next one.
    state_.calls.clear();
    state_.failures.clear();
    view_ = RecordingView();
    if (c.lockMode < 0) {
      state_.failures["GetLockMode"] = kEFail;
    } else {
      SetLockMode(c.lockMode);
    }
    Open(kPasswordDlgProfile, 0);
    EXPECT_EQ(view_.texts[kIdSecondButton], c.second);
    Ticks(1);
    EXPECT_EQ(view_.texts[kIdCountdown], u"01:59");
    // With the tick above this makes 119 of 120, leaving one second. Nothing may have closed or
    // locked yet; the next tick does both.
    Ticks(118);
    EXPECT_EQ(view_.texts[kIdCountdown], u"00:01");
    EXPECT_TRUE(view_.closes.empty());
    EXPECT_TRUE(MachineCalls().empty());
    Ticks(1);
    EXPECT_EQ(view_.texts[kIdCountdown], u"00:00");
    EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
    EXPECT_EQ(MachineCalls(), std::vector<std::string>{c.action});
    EXPECT_TRUE(view_.timers.empty());
    Ticks(3);  // late ticks do nothing
    EXPECT_EQ(view_.closes.size(), 1u);
  }
}

TEST_F(LockDialogModelTest, WarningTurnsIntoTheLockPhaseAndStillOnlyDismisses) {
  LockDialogModel& model = Open(kPasswordDlgProfile, 1);
  // One minute is 60 ticks. The 59th leaves "00:01", and the 60th does not show zero but switches
  // to the lock phase with a new 120 seconds.
  Ticks(59);
  EXPECT_EQ(view_.texts[kIdCountdown], u"00:01");
  Ticks(1);
  EXPECT_EQ(view_.texts[kIdCountdown], u" 2: 0");
  EXPECT_EQ(view_.timers, std::set<unsigned>{kLockTimer});
  EXPECT_TRUE(model.State().lockPhase);
  // The flag set when the warning opened survives the change of phase. The button now reads
  // "ShutDown", yet pressing it just closes the dialog and the machine is left alone.
  EXPECT_TRUE(model.State().dismissOnly);
  EXPECT_EQ(view_.texts[kIdSecondButton], u"ShutDown");
  Ticks(30);
  model.OnSecondButton();
  EXPECT_EQ(view_.closes, std::vector<int>{kEndDismissed});
  // 120 seconds less 30 ticks; closing leaves the count where it stood.
  EXPECT_EQ(model.State().remainingSeconds, 90);
  EXPECT_TRUE(MachineCalls().empty());
  EXPECT_TRUE(view_.timers.empty());
}

TEST_F(LockDialogModelTest, WarningThatRunsOutLocksAtTheEndOfTheLockPhase) {
  Open(kPasswordDlgProfile, 1);
  // The whole 60-second warning plus 119 ticks of the lock phase, so one second remains. The 180th
  // tick overall performs the lock.
  Ticks(60 + 119);
  EXPECT_TRUE(view_.closes.empty());
  Ticks(1);
  EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"ShutdownComputer()"});
}

TEST_F(LockDialogModelTest, InternetOffWithoutATextKeepsThePreviousButtonText) {
  SetLockMode(1);
  Open(kPasswordDlgProfile, 0);
  // No MSG_INTERNET_OFF text was added, so opening in the lock phase leaves the button alone
  // instead of blanking it.
  EXPECT_EQ(view_.texts[kIdSecondButton], kTemplateSecond);
  view_ = RecordingView();
  Open(kPasswordDlgProfile, 1);
  Ticks(60);
  // The warning wrote "Cancel" at opening. The change to the lock phase finds no text to put
  // there, so that word stays.
  EXPECT_EQ(view_.texts[kIdSecondButton], u"Cancel");
}

TEST_F(LockDialogModelTest, NegativeCountLocksOnTheFirstTick) {
  // Minus two minutes is -120 seconds, and a tick moves further from zero. The countdown must
  // therefore end at any count below zero too, not just on reaching exactly 0.
  Open(kPasswordDlgProfile, -2);
  EXPECT_EQ(view_.texts[kIdCountdown], u"-2: 0");
  Ticks(1);
  EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"ShutdownComputer()"});
}

TEST_F(LockDialogModelTest, SaveChecksThePasswordExactly) {
  // The choice is the selected index plus one, so index 4 gives 5, and 0 is left to mean that
  // nothing was chosen. Case, a trailing space and a missing letter each make the password wrong.
  const struct {
    const char16_t* typed;
    int selection;
    int endCode;  // 0: stays open
    int choice;
    bool wrongMessage;
  } cases[] = {
      {u"Secret", 4, kEndUnlocked, 5, false},  // "2 hours"
      {u"Secret", 7, kEndUnlocked, 8, false},
      {u"Secret", 0, kEndUnlocked, 1, false},
      {u"Secret", -1, 0, 0, false},  // no selection: nothing
      {u"secret", 0, 0, 0, true},
      {u"SECRET", 0, 0, 0, true},
      {u"Secret ", 0, 0, 0, true},
      {u"Secre", 0, 0, 0, true},
      {u"", 0, 0, 0, false},  // empty: nothing at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.typed) + " " + std::to_string(c.selection));
    view_ = RecordingView();
    // Cleared for each row, because the call counts below are meant for one dialog.
    state_.calls.clear();
    LockDialogModel& model = Open(kPasswordDlgProfile, 0);
    view_.password = c.typed;
    view_.selection = c.selection;
    model.OnFirstButton();
    EXPECT_EQ(view_.closes, c.endCode ? std::vector<int>{c.endCode} : std::vector<int>{});
    EXPECT_EQ(model.State().extraTimeChoice, c.choice);
    if (c.wrongMessage) {
      EXPECT_EQ(view_.errors, (std::vector<std::pair<int, HResult>>{{1, kWrongPassword}}));
    } else {
      EXPECT_TRUE(view_.errors.empty());
    }
    // The store is asked once whether a password exists, at opening; pressing the button does not
    // ask again.
    EXPECT_EQ(state_.CallsStartingWith("HasPassword").size(), 1u);
    // An empty password never reaches the store. The row without a selection still expects one
    // check, so the missing selection does not prevent it.
    EXPECT_EQ(state_.CallsStartingWith("VerifyPassword").size(), c.typed[0] ? 1u : 0u);
    EXPECT_EQ(view_.password, c.typed);  // never cleared
  }
}

TEST_F(LockDialogModelTest, PasswordCheckFailuresAreShownAndTheDialogStays) {
  const struct {
    bool noPasswordStored;
    HResult failure;
    HResult shown;
  } cases[] = {{true, kSOk, kEFail}, {false, kEAccessDenied, kEAccessDenied}};
  for (const auto& c : cases) {
    for (const LockDialogProfile* profile : {&kPasswordDlgProfile, &kPasswordDlgExProfile}) {
      view_ = RecordingView();
      state_.failures.clear();
      state_.passwords[1] = WString(u"Secret");
      LockDialogModel& model = Open(*profile, 0);
      // Changed after opening, so that the button's own check meets the missing password and the
      // opening itself goes through undisturbed.
      if (c.noPasswordStored) state_.passwords[1] = NullableWString();
      if (Failed(c.failure)) state_.failures["VerifyPassword"] = c.failure;
      view_.password = u"Secret";
      view_.selection = 0;
      model.OnFirstButton();
      // Both dialogs report a check that could not be made with kind 1, unlike a wrong password,
      // which the second profile reports with kind 0.
      EXPECT_EQ(view_.errors, (std::vector<std::pair<int, HResult>>{{1, c.shown}}));
      EXPECT_TRUE(view_.closes.empty());
      // The lock timer keeps running after the error, so a failed check does not hold up the
      // countdown.
      EXPECT_EQ(view_.timers, std::set<unsigned>{kLockTimer});
    }
  }
}

TEST_F(LockDialogModelTest, FirstButtonEnablingRule) {
  // The unlock dialog needs both a password and a selected time. The other profile has no list, so
  // typed text alone enables its button.
  const struct {
    const char16_t* typed;
    int selection;
    bool unlockDialog;
    bool enabled;
  } cases[] = {{u"a", 0, true, true},   {u"", 0, true, false},  {u"a", -1, true, false},
               {u"", -1, true, false},  {u"a", -1, false, true}, {u"", -1, false, false}};
  for (const auto& c : cases) {
    view_ = RecordingView();
    LockDialogModel& model = Open(c.unlockDialog ? kPasswordDlgProfile : kPasswordDlgExProfile, 0);
    EXPECT_TRUE(view_.enabled.empty());  // opening (and its first selection) enables nothing
    view_.password = c.typed;
    view_.selection = c.selection;
    model.OnInputChanged();
    EXPECT_EQ(view_.enabled[kIdFirstButton], c.enabled) << ToUtf8(c.typed) << c.selection;
  }
}

TEST_F(LockDialogModelTest, SecondButton) {
  // During the warning the button only dismisses. In the lock phase it performs the lock, and a
  // failing lock is shown as an error but still closes the dialog with the same end code.
  const struct {
    int32_t minutes;
    HResult lockFailure;
    int endCode;
    size_t machineCalls;
    size_t errors;
  } cases[] = {{15, kSOk, kEndDismissed, 0, 0},
               {0, kSOk, kEndLockPerformed, 1, 0},
               {0, kEAccessDenied, kEndLockPerformed, 1, 1}};
  for (const auto& c : cases) {
    view_ = RecordingView();
    state_.calls.clear();
    state_.failures.clear();
    if (Failed(c.lockFailure)) state_.failures["ShutdownComputer"] = c.lockFailure;
    LockDialogModel& model = Open(kPasswordDlgProfile, c.minutes);
    model.OnSecondButton();
    EXPECT_EQ(view_.closes, std::vector<int>{c.endCode});
    EXPECT_EQ(MachineCalls().size(), c.machineCalls);
    EXPECT_EQ(view_.errors.size(), c.errors);
    if (c.errors) {
      EXPECT_EQ(view_.errors[0], std::make_pair(1, c.lockFailure));
    }
    EXPECT_TRUE(view_.timers.empty());
  }
}

TEST_F(LockDialogModelTest, OpeningTextsAndTheList) {
  // These three entries override the built-in texts; everything else in the dialog falls back to
  // EnglishStrings.
  language_.Add(u"extra_time", u"Zusatzzeit");
  language_.Add(u"TIME_2_HOURS", u"2 Stunden");
  language_.Add(u"REST_OF_THE_DAY", u"");  // an empty text is still an entry
  LockDialogModel& model = Open(kPasswordDlgProfile, 15);
  EXPECT_EQ(view_.texts[kIdFirstButton], u"Save");
  // The model appends the colon to this caption and the next one; the countdown caption stays
  // without it.
  EXPECT_EQ(view_.texts[kIdPasswordCaption], u"Password:");
  EXPECT_EQ(view_.texts[kIdExtraTimeCaption], u"Zusatzzeit:");
  EXPECT_EQ(view_.texts[kIdCountdownCaption], u"Time remaining");
  // Uses count because indexing the map would insert the entry and so hide whether the model ever
  // wrote it.
  EXPECT_EQ(view_.texts.count(kIdWarningTitle), 0u);
  const std::vector<WString> entries = {u"15 minutes", u"30 minutes", u"1 hour",   u"1.5 hours",
                                        u"2 Stunden",  u"2.5 hours",  u"3 hours", u""};
  EXPECT_EQ(view_.entries, entries);
  EXPECT_EQ(view_.selection, 0);
  EXPECT_EQ(model.State().accountId, 1);
}

TEST_F(LockDialogModelTest, OpeningFailuresAreFatal) {
  // Each failing step must pass its own code out of Open and stop it before a timer starts or the
  // list is filled.
  const struct {
    const char* method;
    HResult code;
  } cases[] = {{"Create", kEOutOfMemory}, {"FindAccount", kEAccessDenied},
               {"HasPassword", kEFail}};
  for (const auto& c : cases) {
    for (const LockDialogProfile* profile : {&kPasswordDlgProfile, &kPasswordDlgExProfile}) {
      SCOPED_TRACE(c.method);
      view_ = RecordingView();
      state_.failures.clear();
      state_.failures[c.method] = c.code;
      Open(*profile, 0);
      EXPECT_EQ(openStatus_, c.code);
      EXPECT_TRUE(view_.started.empty());
      EXPECT_TRUE(view_.entries.empty());
    }
  }
  state_.failures.clear();
  machine_.fails = true;
  // Win32 error 5 is access denied, so a failure of the machine itself must come out of Open as
  // the matching HResult.
  machine_.lastError = Win32Error{5};
  Open(kPasswordDlgProfile, 0);
  EXPECT_EQ(openStatus_, kEAccessDenied);
}

TEST_F(LockDialogModelTest, AccountTakeOverOnlyInTheWrongTimeDialog) {
  // The stored record still says KIDS-PC, so no account matches this machine. The unlock dialog
  // accepts that and opens with account 0.
  machine_.name = u"RENAMED-PC";
  LockDialogModel& unlock = Open(kPasswordDlgProfile, 0);
  EXPECT_EQ(unlock.State().accountId, 0);
  EXPECT_TRUE(state_.CallsStartingWith("UpdateAccount").empty());
  EXPECT_TRUE(state_.CallsStartingWith("HasPassword").empty());  // id 0: no store question

  state_.calls.clear();
  LockDialogModel& ex = Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.showWarning = true; });
  ASSERT_EQ(openStatus_, kSOk);
  // The wrong-time dialog instead adopts account 1 and writes the new computer name into its
  // record, then asks for the password of the adopted account.
  EXPECT_EQ(ex.State().accountId, 1);
  EXPECT_EQ(state_.accounts[1].computerName, u"RENAMED-PC");
  EXPECT_EQ(state_.CallsStartingWith("UpdateAccount"), std::vector<std::string>{"UpdateAccount(1)"});
  EXPECT_EQ(state_.CallsStartingWith("HasPassword"), std::vector<std::string>{"HasPassword(1)"});

  // A failing take-over is silent and leaves account 0.
  machine_.name = u"OTHER-PC";
  // The record now carries RENAMED-PC, so the machine needed another new name above to miss it
  // again; this time writing the record fails.
  state_.failures["UpdateAccount"] = kEAccessDenied;
  LockDialogModel& failed = Open(kPasswordDlgExProfile, 0);
  EXPECT_EQ(openStatus_, kSOk);
  EXPECT_EQ(failed.State().accountId, 0);
}

TEST_F(LockDialogModelTest, WrongTimeAcceptedAfter30Seconds) {
  // This profile shows a warning title and message in place of the extra-time list, and the title
  // gets a colon while the message does not.
  LockDialogModel& model = Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.showWarning = true; });
  EXPECT_EQ(view_.texts[kIdWarningTitle], u"Warning:");
  EXPECT_EQ(view_.texts[kIdWarningMessage], u"System time is incorrect.");
  EXPECT_EQ(view_.texts[kIdFirstButton], u"Save");
  EXPECT_TRUE(view_.entries.empty());
  Ticks(30);
  view_.password = u"secret";
  model.OnFirstButton();
  // The wrong password is reported and the dialog stays open, so the correct one can be tried on
  // the same model.
  EXPECT_EQ(view_.errors, (std::vector<std::pair<int, HResult>>{{0, kWrongPassword}}));
  view_.password = u"Secret";
  model.OnFirstButton();
  EXPECT_EQ(view_.closes, std::vector<int>{kEndUnlocked});
  // The 30 ticks came off the 120 seconds, and accepting the password left the rest untouched.
  // With no list to choose from, the extra-time choice stays 0.
  EXPECT_EQ(model.State().remainingSeconds, 90);
  EXPECT_EQ(model.State().extraTimeChoice, 0);
}

TEST_F(LockDialogModelTest, WrongTimeRunningOutLocks) {
  // No text is added for this mode. That affects the button's wording alone: the countdown still
  // ends in the internet lock.
  SetLockMode(1);
  Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.showWarning = true; });
  Ticks(120);
  EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"DisableInternet()"});
}

TEST_F(LockDialogModelTest, ServiceCheckStartsTheServiceWhenTheCountdownEnds) {
  // Runs twice with the same expectations: when the service cannot be started, the dialog still
  // closes as dismissed and shows no error.
  for (bool startFails : {false, true}) {
    view_ = RecordingView();
    state_.calls.clear();
    state_.failures.clear();
    if (startFails) state_.failures["StartPolicyService"] = kEAccessDenied;
    Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.startServiceOnTimeout = true; });
    EXPECT_EQ(view_.texts[kIdWarningTitle], u"");
    EXPECT_EQ(view_.texts[kIdWarningMessage], u"");
    // Taken after opening, so the instances that opening created are left out and the one made for
    // the service start stands alone.
    const int createdBefore = state_.instancesCreated;
    Ticks(119);
    EXPECT_TRUE(view_.closes.empty());
    Ticks(1);
    EXPECT_EQ(view_.closes, std::vector<int>{kEndDismissed});
    EXPECT_EQ(MachineCalls(), std::vector<std::string>{"StartPolicyService()"});
    EXPECT_EQ(state_.instancesCreated, createdBefore + 1);  // an instance of its own
    EXPECT_TRUE(view_.errors.empty());
    EXPECT_EQ(view_.texts[kIdWarningTitle], u"");
  }
  // Its second button performs the lock action.
  view_ = RecordingView();
  state_.calls.clear();
  state_.failures.clear();
  LockDialogModel& model = Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.startServiceOnTimeout = true; });
  // The setting changes what the end of the countdown does, not the button, so pressing it shuts
  // down as the account's lock mode asks.
  model.OnSecondButton();
  EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"ShutdownComputer()"});
}

// The start-up check's lock while the service, and so the store, does not answer: it shows,
// a typed password cannot be checked (the error shown, the dialog stays), and the countdown's
// end starts the service.
TEST_F(LockDialogModelTest, ServiceCheckShowsWhileTheStoreDoesNotAnswer) {
  const HResult away = HResultFromWin32(Win32Error{233});  // ERROR_PIPE_NOT_CONNECTED
  // The first two would end an ordinary opening; here Open succeeds in spite of them. The third
  // affects the button press.
  for (const char* method : {"FindAccount", "HasPassword", "VerifyPassword"}) {
    state_.failures[method] = away;
  }
  LockDialogModel& model =
      Open(kPasswordDlgExProfile, 0, [](LockDialogState& s) { s.startServiceOnTimeout = true; });
  ASSERT_EQ(openStatus_, kSOk);
  // The lookup failed, so the dialog runs without an account, and the password attempt below
  // returns the pipe error unchanged.
  EXPECT_EQ(model.State().accountId, 0);
  view_.password = u"Secret";
  model.OnFirstButton();
  EXPECT_EQ(view_.errors, (std::vector<std::pair<int, HResult>>{{1, away}}));
  EXPECT_TRUE(view_.closes.empty());
  Ticks(120);
  EXPECT_EQ(view_.closes, std::vector<int>{kEndDismissed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"StartPolicyService()"});
}

TEST_F(LockDialogModelTest, CountdownRunningOutUnderAMessageClosesOnceAfterIt) {
  LockDialogModel& model = Open(kPasswordDlgProfile, 0);
  // Leaves 20 seconds, so that the countdown can run out while the error message is open.
  Ticks(100);
  view_.password = u"wrong";
  view_.selection = 0;
  // Runs inside OnFirstButton, because the view calls it from ShowError. Of the 25 ticks the 20th
  // locks and closes, and the other five must do nothing.
  view_.duringError = [&] {
    Ticks(25);  // the window timer goes on while the message is open
    EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  };
  model.OnFirstButton();
  // Back from the message, OnFirstButton finds the dialog closed and must neither close it again
  // nor repeat the lock.
  EXPECT_EQ(view_.closes, std::vector<int>{kEndLockPerformed});
  EXPECT_EQ(MachineCalls(), std::vector<std::string>{"ShutdownComputer()"});
  model.OnSecondButton();  // a closed dialog does nothing more
  model.OnFirstButton();
  EXPECT_EQ(view_.closes.size(), 1u);
  EXPECT_EQ(MachineCalls().size(), 1u);
}

}  // namespace
}  // namespace vardel::runtime
