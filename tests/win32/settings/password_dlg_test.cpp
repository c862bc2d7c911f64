// The settings program's CPasswordDlg shown modally on this thread over the scripted component,
// driven from a second thread: a first password, a wrong and a right one, the hint view and the
// change layout, with screenshots of each mode and the registry values it writes.
#include "settings/win32/password_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/policy/win32/system_services.h"
#include "tests/fakes/scripted_component.h"
#include "common/ui/message_dialog_model.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/settings_registry.h"
#include "settings/settings_ids.h"
#include "kit/win32/accessible.h"
#include "settings/win32/orv_word_bcrypt.h"
#include "tests/win32/support/accessibility.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::settings::win {
namespace {

using testing::WaitForDialogWith;

// Shows the password dialog modally on the test's thread while a second thread plays the user,
// then checks the scripted component's state and the registry. Run builds a new session and dialog
// each time, but the component state and the registry key last for the whole test, so a password
// saved in one Run decides the layout the next one opens with. The script finds windows by the
// dialog thread's id, and results it collects are mostly checked once the dialog has closed.
std::wstring Text(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// Posted, not sent: a click may open a modal message box, and a sent click would not return until
// that box was closed, which is the script's own next step.
void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Shot(HWND dialog, const wchar_t* name) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(300);
  testing::WritePng(testing::CaptureWindow(dialog),
                    testing::ScreenshotFolder() + L"\\" + name + L".png");
}

// The text of the message box that opens next; dismisses it.
std::wstring DismissMessage(DWORD ui) {
  HWND box = WaitForDialogWith(ui, ui::kMessageLabelId);
  if (box == nullptr) return L"(no message)";
  Sleep(200);
  const std::wstring text = Text(box, ui::kMessageLabelId);
  PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  // Waits up to 4 seconds (200 times 20 ms) for the box to go, so that the next search does not
  // find this one again.
  for (int i = 0; i < 200 && IsWindowVisible(box); ++i) Sleep(20);
  return text;
}

class PasswordDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from an empty key, so values of an earlier run can't pass for ones this test wrote.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVardelKey);
    vardel::win::UniqueHKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVardelKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVardelKey); }

  // Returns the dialog's end code after running drive on a second thread. DoModal holds this
  // thread in its message loop, so drive has to run elsewhere and must leave the dialog closed or
  // closing.
  INT_PTR Run(const std::function<void(HWND, DWORD)>& drive) {
    SettingsSession session(system_.clock, system_.machine, factory_);
    ui::TextService texts = ui::win::LoadTexts(ui::Program::kSettings);
    ui::Skin skin = ui::win::CurrentSkin();
    CPasswordDlg dialog(
        {&factory_, &system_.clock, &system_.machine, GetModuleHandleW(nullptr), &texts, &skin},
        session);
    // Taken before the thread starts, since the same call inside the lambda would give the
    // driver's own id.
    const DWORD ui = GetCurrentThreadId();
    std::thread driver([&] {
      HWND d = WaitForDialogWith(ui, kIdPwOk);
      if (d == nullptr) return;
      Sleep(300);
      drive(d, ui);
      // Allows 5 seconds (250 times 20 ms) for the dialog to close after the script's last step.
      for (int i = 0; i < 250 && IsWindow(d); ++i) Sleep(20);
      if (IsWindow(d)) {
        ADD_FAILURE() << "the script left the dialog open";
        // Cancelling lets DoModal return, so a script that stops early gives a failure instead of
        // a hang.
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
      }
    });
    const INT_PTR end = dialog.DoModal();
    // The driver uses this function's locals by reference, so it must end before they go.
    driver.join();
    return end;
  }

  // Reads the value as text and puts its stored size, in bytes, in *bytes. A value that is absent,
  // of another type or too long for the 256-character buffer gives "(missing)" and leaves *bytes
  // alone.
  std::wstring RegistryString(const wchar_t* name, DWORD* bytes) {
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kVardelKey, name, RRF_RT_REG_SZ | RRF_NOEXPAND, &type,
                     value, &size) != ERROR_SUCCESS) {
      return L"(missing)";
    }
    vardel::win::UniqueHKey key;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVardelKey, 0, KEY_READ, key.put());
    *bytes = 0;
    RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, bytes);
    return value;
  }

  // Declared before factory_, which is built from it; members are constructed in this order.
  policy::ScriptedState state_;
  policy::ScriptedFactory factory_{state_};
  vardel::win::SystemServices system_;  // the clock and the machine
};

// The set layout read as a screen reader reads it: each of its three fields named by its own
// label, the two password fields protected and silent, the hint field telling its text.
TEST_F(PasswordDlgTest, ScreenReaderNamesEachFieldByItsLabel) {
  const testing::AccessibleTreeReader reader;
  std::vector<testing::AccessibleControl> tree;
  std::wstring labels[3];
  const int fields[3] = {kIdPwPassword, kIdPwConfirm, kIdPwHintEdit};
  const int labelIds[3] = {kIdPwPasswordLabel, kIdPwConfirmLabel, kIdPwHintLabel};
  HWND dialog = nullptr;
  Run([&](HWND d, DWORD) {
    dialog = d;
    SetDlgItemTextW(d, kIdPwPassword, L"a1b2c3");
    SetDlgItemTextW(d, kIdPwHintEdit, L"pet");
    // Labels and tree are read while the dialog is open; the checks after Run use only these
    // copies.
    for (int i = 0; i < 3; ++i) labels[i] = kit::AccessibleText(GetDlgItem(d, labelIds[i]));
    tree = reader.Walk(d);
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(testing::UnnamedOrRoleless(tree), L"");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const testing::AccessibleControl* field = testing::FindAccessible(tree, dialog, fields[i]);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(labels[i].empty());
    EXPECT_EQ(field->name, labels[i]);
    EXPECT_EQ(field->role, ROLE_SYSTEM_TEXT);
    const bool secret = fields[i] != kIdPwHintEdit;
    EXPECT_EQ((field->state & STATE_SYSTEM_PROTECTED) != 0, secret);
    // The first password field was filled in above, so an empty value shows that its text is
    // withheld and not merely absent.
    EXPECT_EQ(field->value, secret ? L"" : L"pet");
  }
}

TEST_F(PasswordDlgTest, FirstPasswordThenEnterHintAndChange) {
  // First start: no account, no password -> the set layout.
  std::wstring warning;
  INT_PTR end = Run([&](HWND d, DWORD ui) {
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, kIdPwConfirm)));
    Shot(d, L"settings_password_set");
    SetDlgItemTextW(d, kIdPwPassword, L"a1b2c3");
    // Differs from the password in its last character only, so the confirmation must be refused.
    SetDlgItemTextW(d, kIdPwConfirm, L"a1b2c4");
    Press(d, kIdPwOk);
    EXPECT_NE(DismissMessage(ui), L"(no message)");  // 0x8007000D's system text
    // The refusal leaves the dialog open with the password still in its field, so only the
    // confirmation is typed again.
    SetDlgItemTextW(d, kIdPwConfirm, L"a1b2c3");
    SetDlgItemTextW(d, kIdPwHintEdit, L"pet");
    Press(d, kIdPwOk);
    warning = DismissMessage(ui);
  });
  EXPECT_EQ(end, 1);
  EXPECT_EQ(warning, L"Please keep this password in mind.");
  // Exactly one account: the refused first attempt added none.
  ASSERT_EQ(state_.accounts.size(), 1u);
  const int32_t id = state_.accounts.begin()->first;
  EXPECT_EQ(state_.passwords[id], WString(u"a1b2c3"));
  DWORD bytes = 0;
  const std::wstring orvWord = RegistryString(L"ORVWord", &bytes);
  const WString stored(orvWord.begin(), orvWord.end());
  EXPECT_TRUE(OrvWordMatches(stored, u"a1b2c3", BCryptDerive)) << ToUtf8(stored);
  EXPECT_EQ(orvWord.find(L"a1b2c3"), std::wstring::npos);
  EXPECT_EQ(RegistryString(L"ORVWordHint", &bytes), L"pet");

  // The password exists now -> the enter layout.
  std::wstring incorrect, hint;
  end = Run([&](HWND d, DWORD ui) {
    // In this layout the confirm field does not exist at all, which is a different check from
    // being hidden.
    EXPECT_FALSE(GetDlgItem(d, kIdPwConfirm));
    Shot(d, L"settings_password_enter");
    SetDlgItemTextW(d, kIdPwPassword, L"A1b2c3");  // letter case counts
    Press(d, kIdPwOk);
    incorrect = DismissMessage(ui);
    Press(d, kIdPwHint);
    // The click is only posted, so the script waits, for up to 3 seconds, until the button is
    // disabled before reading the hint.
    for (int i = 0; i < 150 && IsWindowEnabled(GetDlgItem(d, kIdPwHint)); ++i) Sleep(20);
    hint = Text(d, kIdPwHintEdit);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kIdPwHint)));
    Shot(d, L"settings_password_hint");
    Press(d, kIdPwChange);
    // The layout ends by hiding the Hint button.
    for (int i = 0; i < 150 && IsWindowVisible(GetDlgItem(d, kIdPwHint)); ++i) Sleep(20);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, kIdPwCurrent)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, kIdPwHint)));
    EXPECT_FALSE(GetDlgItem(d, kIdPwChange));
    Shot(d, L"settings_password_change");
    SetDlgItemTextW(d, kIdPwCurrent, L"a1b2c3");
    SetDlgItemTextW(d, kIdPwPassword, L"zz9");
    SetDlgItemTextW(d, kIdPwConfirm, L"zz9");
    Press(d, kIdPwOk);
    // The dialog ends only after its message is dismissed, so this is needed even though the text
    // is not checked.
    DismissMessage(ui);
  });
  EXPECT_EQ(end, 1);
  EXPECT_EQ(incorrect, L"The password is incorrect.");
  EXPECT_EQ(hint, L"pet");
  EXPECT_EQ(state_.passwords[id], WString(u"zz9"));
  EXPECT_EQ(RegistryString(L"ORVWordHint", &bytes), L"pet");  // no new hint: kept

  end = Run([&](HWND d, DWORD) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); });
  // 2 is the cancelled end; the saved password and the changed one both ended with 1.
  EXPECT_EQ(end, 2);
}

}  // namespace
}  // namespace vardel::settings::win
