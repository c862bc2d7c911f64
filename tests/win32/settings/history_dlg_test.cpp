// The usage history window over the recording policy component (VardelPolicyTest.dll,
// registered for the run) and a store that holds a month of use: the store is written first by
// an engine of this process on a clock set to each of the last 30 days (limits changed midway,
// a grant, a clock change, a day without use, today's sessions), as the runtime would have left
// it. The window is then read back as a screen reader reads it: each bar's accessible name.
// Screenshots: history_*.png in every theme on both backdrops, and the empty window.
#include "settings/win32/history_dlg.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <optional>
#include <string>
#include <functional>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/base/win32/wide.h"
#include "common/policy/win32/com_policy_component.h"
#include "component/engine.h"
#include "component/recording_seams.h"
#include "kit/win32/accessible.h"
#include "settings/settings_ids.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/programs.h"
#include "tests/win32/support/screenshot.h"

namespace vardel::settings::win {
namespace {

using testing::HostPath;
using testing::RunProgram;
using testing::Text;
using testing::Visible;

constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";

std::wstring gStoreFolder;

void DeleteStore() {
  for (const wchar_t* file : {L"policy.db", L"policy.db-wal", L"policy.db-shm"}) {
    DeleteFileW((gStoreFolder + L"\\" + file).c_str());
  }
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    gStoreFolder = std::wstring(temp) + L"vardel-history-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(gStoreFolder.c_str(), nullptr);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder", REG_SZ,
                    gStoreFolder.c_str(),
                    static_cast<DWORD>((gStoreFolder.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + HostPath(VARDEL_TEST_DLL) + L"\""), 0u);
    ASSERT_TRUE(testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE)));
    apartment_.emplace(COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(apartment_->Initialised());
  }
  void TearDown() override {
    apartment_.reset();
    testing::UninstallPolicyService(HostPath(VARDEL_SERVICE_EXE));
    RunProgram(L"regsvr32 /u /s \"" + HostPath(VARDEL_TEST_DLL) + L"\"");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder");
    DeleteStore();
    RemoveDirectoryW(gStoreFolder.c_str());
  }

 private:
  std::optional<vardel::win::ComApartment> apartment_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// One day of the month the store is given: days before today, minutes used, the weekday and
// weekend allowance in force, a grant, a clock change.
struct MonthDay {
  int daysAgo;
  int minutes;
  int extra;
  bool clockChange;
};

// A clock set by hand, local times through the C runtime as the component's own clock reads them.
class SetClock : public CrtClock {
 public:
  int64_t now = 0;
  SysTime LocalNow() override { return FromSeconds(now); }
  int64_t Now() override { return now; }
  void SetLocal(const SysTime& t) { now = ToSeconds(t).value_or(0); }
  void Advance(int64_t seconds) { now += seconds; }
};

// The month, written through an engine of this process on a clock moved to each day in turn
// (the monotonic clock along with it, so only the planned change looks like one). The weekday
// allowance is 120 minutes until 14 days ago and 90 after; weekend days 180 throughout.
class MonthWriter {
 public:
  MonthWriter() {
    env_.clock = &clock_;
    env_.clockSense = &sense_;
    env_.osActions = &actions_;
    env_.protector = &protector_;
    env_.service = &service_;
  }

  void Write(const std::vector<MonthDay>& days) {
    vardel::win::SystemClock real;
    const SysTime today = real.LocalNow();
    const int64_t todayNumber = DayNumber(today.year, today.month, today.day);
    MoveTo(todayNumber - 30, 9, 0);
    component::Engine engine(ToUtf8(vardel::win::FromWide(gStoreFolder.c_str())) + "\\policy.db",
                             component::OpenMode::kCreateIfMissing, env_);
    ASSERT_EQ(engine.Open(), kSOk);
    vardel::win::SystemMachine machine;
    WString name;
    ASSERT_TRUE(machine.ComputerName(&name));
    policy::AccountRecord r = policy::DefaultAccountRecord(clock_.LocalNow(), name);
    int32_t id = 0;
    ASSERT_EQ(engine.AddAccount(r, &id), kSOk);
    r.accountId = id;
    r.weekdayLimitOn = kVTrue;
    r.weekdayMinutes = 120;
    r.weekendLimitOn = kVTrue;
    r.weekendMinutes = 180;
    ASSERT_EQ(engine.UpdateAccount(id, r), kSOk);
    for (const MonthDay& d : days) {
      if (d.daysAgo == 13) {
        r.weekdayMinutes = 90;
        ASSERT_EQ(engine.UpdateAccount(id, r), kSOk);
      }
      MoveTo(todayNumber - d.daysAgo, 7, 0);
      if (d.clockChange) {
        int32_t status = 0;
        ASSERT_EQ(engine.GetClockStatus(&status), kSOk);  // the check's starting point
        clock_.Advance(2 * 3600);                          // the wall clock alone moves on
        ASSERT_EQ(engine.GetClockStatus(&status), kSOk);
        EXPECT_EQ(status, 1);
        ASSERT_EQ(engine.AcceptClockChange(id), kSOk);
      }
      if (d.extra > 0) {
        const SysTime at = clock_.LocalNow();
        ASSERT_EQ(engine.SetExtraTime(id, policy::ExtraTimeRecord{d.extra, at, at}), kSOk);
      }
      if (d.minutes == 0) continue;
      int32_t session = 0;
      ASSERT_EQ(engine.BeginSession(id, clock_.LocalNow(), &session), kSOk);
      Pass(60 * d.minutes);
      ASSERT_EQ(engine.SetSessionMinutes(session, d.minutes), kSOk);
      if (d.daysAgo == 0) {
        ASSERT_EQ(engine.UpdateSession(session, clock_.LocalNow()), kSOk);  // still running
      } else {
        ASSERT_EQ(engine.EndSession(session, clock_.LocalNow()), kSOk);
      }
    }
  }

 private:
  void MoveTo(int64_t day, int hour, int minute) {
    const SysTime date = DateOfDay(day);
    const int64_t before = clock_.now;
    clock_.SetLocal(MakeSysTime(date.year, date.month, date.day, hour, minute));
    if (before != 0) sense_.monotonicMs += (clock_.now - before) * 1000;
  }
  void Pass(int64_t seconds) {
    clock_.Advance(seconds);
    sense_.monotonicMs += seconds * 1000;
  }

  SetClock clock_;
  component::FakeClockSense sense_;
  component::RecordingOsActions actions_;
  component::TestProtector protector_;
  component::FakeServiceControl service_;
  component::EngineEnvironment env_;
};

std::wstring LongDate(int daysAgo) {
  vardel::win::SystemClock real;
  const SysTime today = real.LocalNow();
  const SysTime d = DateOfDay(DayNumber(today.year, today.month, today.day) - daysAgo);
  SYSTEMTIME s{};
  s.wYear = d.year;
  s.wMonth = d.month;
  s.wDay = d.day;
  s.wDayOfWeek = d.dayOfWeek;
  wchar_t text[128];
  GetDateFormatW(MAKELCID(0x0409, SORT_DEFAULT), DATE_LONGDATE, &s, nullptr, text, 128);
  return text;
}

bool IsWeekend(int daysAgo) {
  vardel::win::SystemClock real;
  const SysTime today = real.LocalNow();
  const int dow = DateOfDay(DayNumber(today.year, today.month, today.day) - daysAgo).dayOfWeek;
  return dow == 0 || dow == 6;
}

using kit::kIidAccessible;  // MinGW's IID_IAccessible symbol is not the IID

// What a screen reader reads for a window: its client object's name.
std::wstring AccessibleName(HWND window) {
  vardel::win::ComPtr<IAccessible> accessible;
  const HRESULT hr = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                kIidAccessible, accessible.put_void());
  if (FAILED(hr) || !accessible) return L"(no accessible object: " + std::to_wstring(hr) + L")";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  vardel::win::Bstr name;
  if (FAILED(accessible->get_accName(self, name.put())) || !name.get()) return L"(no name)";
  return std::wstring(name.get(), SysStringLen(name.get()));
}

void Pump();

void Shot(HWND window, const std::wstring& name) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  Sleep(250);
  Pump();
  testing::WritePng(testing::CaptureWindow(window),
                    testing::ScreenshotFolder() + L"\\" + name + L".png");
}

// Handles what the window's thread has queued.
void Pump() {
  MSG msg;
  for (int i = 0; i < 5; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(20);
  }
}

// Opens the window on this thread (modeless, so that this thread can also read its accessible
// objects: Wine marshals them to no other thread), runs drive(window) and closes it.
void RunWindow(int themeColor, int themeBackdrop,
               const std::function<void(CHistoryDlg&, HWND)>& drive) {
  vardel::win::ComComponentFactory factory;
  vardel::win::SystemClock clock;
  vardel::win::SystemMachine machine;
  const ui::TextService builtIn;  // the built-in English texts
  CHistoryDlg dialog(factory, GetModuleHandleW(nullptr), builtIn, ui::Skin(themeColor, themeBackdrop),
                     clock, machine);
  HWND window = dialog.Create(nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  Pump();
  drive(dialog, window);
  dialog.Destroy();
  Pump();
}

TEST(HistoryDlg, WithoutAnAccountItSaysSo) {
  DeleteStore();
  RunWindow(0, 1, [](CHistoryDlg& dialog, HWND window) {
    EXPECT_EQ(dialog.Model().state(), HistoryModel::State::kNoAccount);
    EXPECT_TRUE(Visible(window, kIdHistoryMessage));
    EXPECT_FALSE(Visible(window, kIdHistoryChart));
    EXPECT_FALSE(Visible(window, kIdHistorySessions));
    EXPECT_EQ(Text(window, kIdHistoryMessage),
              L"No limits have been saved on this computer yet, so there is no usage to show.");
    EXPECT_EQ(AccessibleName(GetDlgItem(window, kIdHistoryMessage)), Text(window, kIdHistoryMessage));
    Shot(window, L"history_empty");
  });
}

TEST(HistoryDlg, AMonthReadBackThroughTheBarsNamesInEveryTheme) {
  DeleteStore();
  std::vector<MonthDay> month;
  for (int ago = 29; ago >= 0; --ago) {
    MonthDay d{ago, 40 + (ago * 37) % 110, 0, false};
    if (ago == 7) d.minutes = 0;  // a day without use
    if (ago == 3) d.extra = 30;
    if (ago == 5) d.clockChange = true;
    if (ago == 0) d.minutes = 25;
    month.push_back(d);
  }
  ASSERT_NO_FATAL_FAILURE(MonthWriter().Write(month));

  auto expectedName = [&](const MonthDay& d) {
    const int allowance = IsWeekend(d.daysAgo) ? 180 : (d.daysAgo <= 13 ? 90 : 120);
    std::wstring name = LongDate(d.daysAgo) + L": " + std::to_wstring(d.minutes) + L" minutes used";
    if (d.minutes > 0) name += L"; allowance " + std::to_wstring(allowance) + L" minutes";
    if (d.extra > 0) name += L"; " + std::to_wstring(d.extra) + L" extra minutes granted";
    if (d.clockChange) name += L"; the clock was changed";
    return name;
  };

  RunWindow(0, 1, [&](CHistoryDlg& dialog, HWND window) {
    ASSERT_EQ(dialog.Model().state(), HistoryModel::State::kShown);
    EXPECT_FALSE(Visible(window, kIdHistoryMessage));
    // 14 bars, oldest first, each named by its day.
    ASSERT_EQ(dialog.Bars().size(), 14u);
    for (size_t i = 0; i < 14; ++i) {
      const MonthDay& d = month[16 + i];
      SCOPED_TRACE(d.daysAgo);
      EXPECT_EQ(AccessibleName(dialog.Bars()[i]), expectedName(d));
    }
    // The chart starts on today and follows the arrow keys; the line under it says the day.
    HWND chart = GetDlgItem(window, kIdHistoryChart);
    EXPECT_EQ(Text(window, kIdHistoryDetail), expectedName(month[29]));
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(chart), TRUE);
    EXPECT_EQ(GetFocus(), chart);
    SendMessageW(chart, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(chart, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(dialog.SelectedDay(), 11);
    EXPECT_EQ(Text(window, kIdHistoryDetail), expectedName(month[27]));
    EXPECT_EQ(AccessibleName(chart), expectedName(month[27]));
    // A click chooses the day under it: the first bar's middle.
    RECT first;
    GetWindowRect(dialog.Bars()[0], &first);
    MapWindowPoints(nullptr, chart, reinterpret_cast<POINT*>(&first), 2);
    SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((first.left + first.right) / 2, (first.top + first.bottom) / 2));
    EXPECT_EQ(dialog.SelectedDay(), 0);
    EXPECT_EQ(Text(window, kIdHistoryDetail), expectedName(month[16]));
    // Today's session, still running.
    HWND list = GetDlgItem(window, kIdHistorySessions);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    wchar_t line[128] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_NE(std::wstring(line).find(L"now: 25 minutes"), std::wstring::npos) << line;
    Shot(window, L"history_blue_light");

    // 30 days: the whole month.
    SendMessageW(GetDlgItem(window, kIdHistoryRange30), BM_CLICK, 0, 0);
    Pump();
    ASSERT_EQ(dialog.Bars().size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
      EXPECT_EQ(AccessibleName(dialog.Bars()[i]), expectedName(month[i])) << i;
    }
    Shot(window, L"history_blue_light_30");
  });

  const wchar_t* themes[] = {L"blue", L"orange", L"green", L"red"};
  for (int theme = 0; theme < 4; ++theme) {
    for (int backdrop : {0, 1}) {
      if (theme == 0 && backdrop == 1) continue;  // above
      RunWindow(theme, backdrop, [&](CHistoryDlg& dialog, HWND window) {
        EXPECT_EQ(dialog.Bars().size(), 14u);
        Shot(window, std::wstring(L"history_") + themes[theme] + (backdrop ? L"_light" : L"_dark"));
      });
    }
  }
}

}  // namespace
}  // namespace vardel::settings::win
