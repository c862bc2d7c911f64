// The settings password dialog: layouts, the validation order and codes per mode, storing.
#include "settings/password_dialog_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/scripted_component.h"
#include "settings/settings_ids.h"
#include "tests/fakes/fake_system.h"

namespace vardel::settings {
namespace {

TEST(PasswordLayoutTest, ModesAndDensities) {
  // The checks pick controls by index, so the order of the list counts as well as the places.
  const auto enter = PasswordLayout(PasswordMode::kEnter, 96, 96);
  ASSERT_EQ(enter.size(), 6u);
  EXPECT_EQ(enter[1].id, kIdPwPassword);
  EXPECT_EQ(enter[1].rect, (Rect{100, 20, 330, 44}));
  EXPECT_EQ(enter[2].id, kIdPwHint);
  EXPECT_EQ(enter[2].rect, (Rect{339, 20, 395, 43}));

  const auto set = PasswordLayout(PasswordMode::kSet, 96, 96);
  ASSERT_EQ(set.size(), 9u);
  EXPECT_EQ(set[5].id, kIdPwHintEdit);
  EXPECT_EQ(set[5].kind, ControlKind::kHintEdit);

  // Unequal densities show that each direction is scaled by its own: 144 / 96 = 1.5 across and 120
  // / 96 = 1.25 down.
  const auto change = PasswordLayout(PasswordMode::kChange, 144, 120);
  ASSERT_EQ(change.size(), 10u);  // no Change button
  for (const ControlSpec& s : change) {
    EXPECT_NE(s.id, kIdPwChange);
    EXPECT_NE(s.id, kIdPwHint);
  }
  EXPECT_EQ(change[0].id, kIdPwCurrentLabel);
  EXPECT_EQ(change[0].rect, (Rect{12, 25, 300, 45}));  // 8,20 - 200,36 at 144 x 120 dpi
  EXPECT_EQ(change[9].id, kIdPwCancel);
  EXPECT_EQ(change[9].rect, (Rect{652, 161, 760, 193}));

  const auto hint = HintViewLayout(96, 96);
  ASSERT_EQ(hint.size(), 2u);
  EXPECT_EQ(hint[1].kind, ControlKind::kHintView);
  EXPECT_EQ(hint[1].rect, (Rect{100, 46, 380, 94}));
}

// Stands in for the window: the test fills in the fields and reads back, in order, what the model
// showed and the codes it closed with.
class ScriptedDialog : public PasswordDialogView {
 public:
  std::map<int, WString> fields;
  std::vector<PasswordMode> layouts;
  bool layoutWorks = true;
  std::vector<std::string> shown;  // "text ...", "system 0x...", "error 0x..."
  std::vector<int> closes;
  // A marker that no hint view was asked for, which an empty hint could not be told apart from
  // otherwise.
  WString hintShown = u"(none)";

  // A refused layout is not recorded, so the list holds only modes that were really laid out.
  bool Layout(PasswordMode mode) override {
    if (!layoutWorks) return false;
    layouts.push_back(mode);
    return true;
  }
  void ShowHintView(const WString& hint) override { hintShown = hint; }
  // An id the test did not fill in reads as empty text, because the map's operator[] adds an empty
  // entry for it.
  WString FieldText(int id) override { return fields[id]; }
  void ShowText(const WString& text) override { shown.push_back("text " + ToUtf8(text)); }
  void ShowSystemMessage(HResult code) override { shown.push_back("system " + Hex(code)); }
  void ShowError(HResult code) override { shown.push_back("error " + Hex(code)); }
  void Close(int code) override { closes.push_back(code); }
  // The code is negative as a signed number, so it is made unsigned for %X. Eight digits and the
  // ending null fit in the 16 bytes.
  static std::string Hex(HResult code) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(code));
    return b;
  }
};

// Keeps the withNull flag beside each value, so a test can check how a value was written as well
// as what it holds. While failure is set, a write stores nothing.
class MemoryRegistry : public PasswordRegistry {
 public:
  std::map<WString, std::pair<WString, bool>> values;
  HResult failure = kSOk;
  HResult WriteString(const WString& name, const WString& value, bool withNull) override {
    if (Failed(failure)) return failure;
    values[name] = {value, withNull};
    return kSOk;
  }
};

// Only the texts these tests compare are here; any other id gives an empty string.
class Strings : public ui::StringTable {
 public:
  WString Load(int id) override {
    switch (id) {
      case kStrPasswordIncorrect: return u"The password is incorrect.";
      case kStrNotMatch: return u"The passwords do not match. Retype the password.";
      case kStrPasswordWarning: return u"Please keep this password in mind.";
      default: return WString();
    }
  }
};

class PasswordDialogModelTest : public ::testing::Test {
 protected:
  // The account has no password, so a dialog opened on it asks for a first one unless WithPassword
  // is called before. Id 1 is taken, hence 2 as the next.
  void SetUp() override {
    policy::AccountRecord r;
    r.accountId = 1;
    r.computerName = u"KIDS-PC";
    state_.accounts[1] = r;
    state_.nextAccountId = 2;
  }
  // Call this before Open(), because the dialog picks its mode while opening.
  void WithPassword(const char16_t* password, const char16_t* hint) {
    state_.passwords[1] = WString(password);
    state_.hints[1] = WString(hint);
  }
  // Builds a new model on each call, so a reference from an earlier call is no longer valid. The
  // hash function only puts a prefix before the password, which lets a test recognise the hash and
  // tell it from the password itself. Opening has to return kSOk here, even where a test expects
  // the dialog to show an error and close.
  PasswordDialogModel& Open() {
    model_ = std::make_unique<PasswordDialogModel>(
        session_, registry_, [](const WString& pw, WString* out) {
          *out = u"hash-of-" + pw;
          return kSOk;
        });
    model_->SetTexts(&texts_);
    EXPECT_EQ(model_->Open(view_), kSOk);
    return *model_;
  }
  // Replaces all fields, so those left out read as empty the next time the model asks.
  void Type(std::map<int, WString> fields) { view_.fields = std::move(fields); }

  testing::FakeClock clock_;
  testing::FakeMachine machine_;
  policy::ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  SettingsSession session_{clock_, machine_, factory_};
  MemoryRegistry registry_;
  const ui::TextService texts_{ui::CLanguageFile(), std::make_unique<Strings>(), u"ENG"};
  ScriptedDialog view_;
  // Declared last and so destroyed first, while the session, registry, texts and view it was given
  // still exist.
  std::unique_ptr<PasswordDialogModel> model_;
};

TEST_F(PasswordDialogModelTest, FirstStartAddsTheAccountAndAsksForAFirstPassword) {
  state_.accounts.clear();
  // A value other than 0, so that the reset checked at the end can be seen.
  state_.weekLayout = 1;
  PasswordDialogModel& m = Open();
  EXPECT_EQ(m.mode(), PasswordMode::kSet);
  EXPECT_EQ(view_.layouts, std::vector<PasswordMode>{PasswordMode::kSet});
  ASSERT_EQ(state_.accounts.size(), 1u);
  EXPECT_EQ(state_.accounts.begin()->second.computerName, u"KIDS-PC");
  EXPECT_EQ(state_.weekLayout, 0);
}

TEST_F(PasswordDialogModelTest, OpeningFailures) {
  for (const char* method : {"Create", "FindAccount", "AddAccount", "SetWeekLayout"}) {
    // A fresh state has no account, so opening goes on to add one and gets as far as AddAccount
    // and SetWeekLayout.
    policy::ScriptedState state;
    state.failures[method] = kEFail;
    policy::ScriptedFactory factory(state);
    SettingsSession session(clock_, machine_, factory);
    PasswordDialogModel model(session, registry_, [](const WString&, WString*) { return kSOk; });
    ScriptedDialog view;
    EXPECT_EQ(model.Open(view), kEFail) << method;
  }
  // This failure takes another way than the four above: Open still returns kSOk, the error is
  // shown, and the dialog closes with 2 instead of the 1 that an accepted password gives.
  state_.failures["HasPassword"] = kEAccessDenied;
  Open();
  EXPECT_EQ(view_.shown, std::vector<std::string>{"error 80070005"});
  EXPECT_EQ(view_.closes, std::vector<int>{2});
}

TEST_F(PasswordDialogModelTest, EnterMode) {
  WithPassword(u"Secret", u"pet");
  PasswordDialogModel& m = Open();
  ASSERT_EQ(m.mode(), PasswordMode::kEnter);
  Type({{kIdPwPassword, u""}});
  m.OnOk();
  EXPECT_TRUE(view_.shown.empty());  // empty: nothing happens
  Type({{kIdPwPassword, u"secret"}});  // letter case counts
  m.OnOk();
  EXPECT_EQ(view_.shown, std::vector<std::string>{"text The password is incorrect."});
  EXPECT_TRUE(view_.closes.empty());
  // The password typed next is right, but the check itself fails. That must show the error code
  // and not the text for a wrong password, and the dialog must stay open.
  state_.failures["VerifyPassword"] = kEAccessDenied;
  Type({{kIdPwPassword, u"Secret"}});
  m.OnOk();
  EXPECT_EQ(view_.shown.back(), "error 80070005");
  state_.failures.clear();
  // The fields are still filled in from before, so the same entry is accepted once the check
  // works.
  m.OnOk();
  EXPECT_EQ(view_.closes, std::vector<int>{1});
}

TEST_F(PasswordDialogModelTest, SetModeRefusalsInOrder) {
  struct Case {
    const char16_t* password;
    const char16_t* confirm;
    std::string shown;
  };
  // An empty or unequal pair gives 8007000D, and letter case counts. An equal pair with a comma or
  // with seven characters gives 800704C0. Six characters are accepted, as a1b2c3 in the next test
  // shows.
  const Case cases[] = {
      {u"", u"", "system 8007000D"},
      {u"abc", u"", "system 8007000D"},         // empty confirmation
      {u"abc", u"abd", "system 8007000D"},
      {u"abc", u"ABC", "system 8007000D"},
      {u"ab,cd", u"ab,cd", "system 800704C0"},  // comma
      {u"abcdefg", u"abcdefg", "system 800704C0"},  // 7 characters (pasted past the field limit)
  };
  for (const Case& c : cases) {
    ScriptedDialog view;
    SettingsSession session(clock_, machine_, factory_);
    // No texts are set here, since each of these refusals is shown as a system message and not
    // from the string table.
    PasswordDialogModel model(session, registry_, [](const WString&, WString*) { return kSOk; });
    ASSERT_EQ(model.Open(view), kSOk);
    view.fields = {{kIdPwPassword, c.password}, {kIdPwConfirm, c.confirm}};
    model.OnOk();
    EXPECT_EQ(view.shown, std::vector<std::string>{c.shown}) << ToUtf8(c.password);
    EXPECT_TRUE(view.closes.empty());
  }
  // The cases share one state, so a password stored by any of them would also open the next dialog
  // in another mode.
  EXPECT_TRUE(state_.passwords.empty());
  EXPECT_TRUE(registry_.values.empty());
}

TEST_F(PasswordDialogModelTest, SetModeStoresPasswordHashAndHint) {
  PasswordDialogModel& m = Open();
  Type({{kIdPwPassword, u"a1b2c3"}, {kIdPwConfirm, u"a1b2c3"}, {kIdPwHintEdit, u"pet"}});
  m.OnOk();
  EXPECT_EQ(state_.passwords[1], WString(u"a1b2c3"));
  EXPECT_EQ(state_.hints[1], WString(u"pet"));
  // The second half of each pair is the withNull flag: the hash is written with its ending null,
  // the hint without one.
  EXPECT_EQ(registry_.values[u"ORVWord"], std::make_pair(WString(u"hash-of-a1b2c3"), true));
  EXPECT_EQ(registry_.values[u"ORVWordHint"], std::make_pair(WString(u"pet"), false));
  EXPECT_EQ(view_.shown, std::vector<std::string>{"text Please keep this password in mind."});
  EXPECT_EQ(view_.closes, std::vector<int>{1});
}

// A registry write that fails does not take back the password given to the account. The reminder
// is not shown, and the dialog stays open for another try.
TEST_F(PasswordDialogModelTest, AStoreThatFailsIsShownAndTheDialogStays) {
  registry_.failure = static_cast<HResult>(0x80070005u);
  PasswordDialogModel& m = Open();
  Type({{kIdPwPassword, u"abc"}, {kIdPwConfirm, u"abc"}});
  m.OnOk();
  EXPECT_EQ(view_.shown, std::vector<std::string>{"system 80070005"});
  EXPECT_TRUE(view_.closes.empty());
  EXPECT_EQ(state_.passwords[1], WString(u"abc"));  // what was stored stays stored
}

TEST_F(PasswordDialogModelTest, ChangeModeRefusalsInOrder) {
  struct Case {
    std::map<int, WString> fields;
    std::string shown;
  };
  const WString kNone;
  // A wrong current password and a new one equal to the old both give 8007052B. An empty field or
  // a comma gives 800704C0. Two different new passwords get the program's own text here, where
  // setting a first password shows a system code.
  const Case cases[] = {
      {{{kIdPwCurrent, u""}}, "system 800704C0"},
      {{{kIdPwCurrent, u"a,b"}}, "system 800704C0"},
      {{{kIdPwCurrent, u"wrong"}, {kIdPwPassword, u"new1"}, {kIdPwConfirm, u"new1"}},
       "system 8007052B"},
      {{{kIdPwCurrent, u"old1"}, {kIdPwPassword, u"new1"}}, "system 800704C0"},  // empty confirm
      {{{kIdPwCurrent, u"old1"}, {kIdPwPassword, u"new1"}, {kIdPwConfirm, u"new2"}},
       "text The passwords do not match. Retype the password."},
      {{{kIdPwCurrent, u"old1"}, {kIdPwPassword, u"n,w"}, {kIdPwConfirm, u"n,w"}},
       "system 800704C0"},
      {{{kIdPwCurrent, u"old1"}, {kIdPwPassword, u"old1"}, {kIdPwConfirm, u"old1"}},
       "system 8007052B"},
  };
  for (const Case& c : cases) {
    WithPassword(u"old1", u"hint");
    ScriptedDialog view;
    SettingsSession session(clock_, machine_, factory_);
    PasswordDialogModel model(session, registry_, [](const WString&, WString*) { return kSOk; });
    // Needed for the case of two different new passwords, whose message comes from the string
    // table.
    model.SetTexts(&texts_);
    ASSERT_EQ(model.Open(view), kSOk);
    // A dialog with a stored password opens in kEnter, so the change mode has to be entered first.
    // The fields are filled in after that and read by OnOk.
    model.OnChange();
    ASSERT_EQ(model.mode(), PasswordMode::kChange);
    view.fields = c.fields;
    model.OnOk();
    EXPECT_EQ(view.shown, std::vector<std::string>{c.shown}) << c.shown;
    EXPECT_TRUE(view.closes.empty());
    EXPECT_EQ(state_.passwords[1], WString(u"old1"));
  }
}

// Changing the password has no hint field, so the hint must survive in both places that hold it,
// the account and the registry, while the password and its hash are replaced.
TEST_F(PasswordDialogModelTest, ChangeWithoutHintKeepsTheStoredHint) {
  WithPassword(u"old1", u"pet");
  registry_.values[u"ORVWordHint"] = {u"pet", false};
  PasswordDialogModel& m = Open();
  m.OnChange();
  Type({{kIdPwCurrent, u"old1"}, {kIdPwPassword, u"new1"}, {kIdPwConfirm, u"new1"}});
  m.OnOk();
  EXPECT_EQ(view_.closes, std::vector<int>{1});
  EXPECT_EQ(state_.passwords[1], WString(u"new1"));
  EXPECT_EQ(state_.hints[1], WString(u"pet"));
  EXPECT_EQ(registry_.values[u"ORVWordHint"].first, u"pet");
  EXPECT_EQ(registry_.values[u"ORVWord"].first, u"hash-of-new1");
}

TEST_F(PasswordDialogModelTest, HintOncePerDialogAndEmptyWithoutAHint) {
  // Sets a password without a hint, unlike WithPassword, so the first request shows an empty hint
  // view.
  state_.passwords[1] = WString(u"old1");
  PasswordDialogModel& m = Open();
  m.OnHint();
  EXPECT_EQ(view_.hintShown, u"");
  // Changes the marker, so a second call to the view would be noticed.
  view_.hintShown = u"(again)";
  m.OnHint();
  EXPECT_EQ(view_.hintShown, u"(again)");
}

TEST_F(PasswordDialogModelTest, AFailedRelayoutKeepsTheMode) {
  WithPassword(u"old1", u"pet");
  PasswordDialogModel& m = Open();
  // Switched off only after opening, which needs a working layout itself.
  view_.layoutWorks = false;
  m.OnChange();
  // The mode may change only once the new controls are there. Otherwise OnOk would check for the
  // fields of a change while the window still shows those for entering a password.
  EXPECT_EQ(m.mode(), PasswordMode::kEnter);
}

}  // namespace
}  // namespace vardel::settings
