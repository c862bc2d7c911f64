// The broker pipe between the programs and the policy service: the recording service installed
// and started over a fresh store, a BrokerClient in this process over BrokerPipeChannel, as the
// component in every program talks to it. Under Wine every process holds an administrator's
// token; the service's test build takes every caller for an interactive user while
// caller-kind.txt beside the store says "interactive".
#include "component/win32/broker_pipe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "component/broker_client.h"
#include "component/win32/service_security.h"
#include "tests/win32/support/programs.h"

namespace vardel::component::win {
namespace {

using testing::HostPath;

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
std::wstring gStoreFolder;
std::wstring ServiceExe() { return HostPath(VARDEL_SERVICE_EXE); }

SysTime LocalNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return SysTime{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, 0};
}

void WriteCallerKind(const char* kind) {
  std::ofstream(vardel::ToUtf8(vardel::win::FromWide((gStoreFolder + L"\\caller-kind.txt").c_str())))
      << kind;
}

class BrokerPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gStoreFolder = testing::NewTempFolderName(L"vardel-broker-");
    ::CreateDirectoryW(gStoreFolder.c_str(), nullptr);
    ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"StoreFolder", REG_SZ,
                      gStoreFolder.c_str(),
                      static_cast<DWORD>((gStoreFolder.size() + 1) * sizeof(wchar_t)));
    ASSERT_TRUE(testing::InstallAndStartPolicyService(ServiceExe()));
  }
  void TearDown() override {
    testing::UninstallPolicyService(ServiceExe());
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"StoreFolder");
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSettingsKey, L"InternetOff");
    for (const wchar_t* name : {L"policy.db", L"policy.db-wal", L"policy.db-shm",
                                L"caller-kind.txt", L"network-filter.txt"}) {
      ::DeleteFileW((gStoreFolder + L"\\" + name).c_str());
    }
    ::RemoveDirectoryW(gStoreFolder.c_str());
  }
  int32_t AddAccount(broker::BrokerClient& client) {
    int32_t id = 0;
    EXPECT_EQ(client.AddAccount(policy::DefaultAccountRecord(LocalNow(), u"KIDS-PC"), &id), kSOk);
    return id;
  }
};

TEST_F(BrokerPipeTest, AnAdministratorReadsAndWritesThroughTheServiceButIsNeverToldThePassword) {
  BrokerPipeChannel channel;
  broker::BrokerClient client(&channel);
  const int32_t id = AddAccount(client);
  policy::AccountRecord record;
  ASSERT_EQ(client.GetAccount(id, &record), kSOk);
  EXPECT_EQ(record.computerName, u"KIDS-PC");
  record.weekdayLimitOn = kVTrue;
  record.weekdayMinutes = 90;
  ASSERT_EQ(client.UpdateAccount(id, record), kSOk);
  ASSERT_EQ(client.SetPasswordAndHint(id, u"parent-secret", u"the usual"), kSOk);

  NullableWString password = WString(u"untouched");
  EXPECT_EQ(client.GetPassword(id, &password), kEAccessDenied);
  EXPECT_EQ(password, WString(u"untouched"));
  bool matches = false;
  ASSERT_EQ(client.VerifyPassword(id, u"parent-secret", &matches), kSOk);
  EXPECT_TRUE(matches);
  ASSERT_EQ(client.VerifyPassword(id, u"guess", &matches), kSOk);
  EXPECT_FALSE(matches);

  // A request longer than one read of the service's (a 3,000-unit name: 6 KB) arrives whole.
  int32_t found = -1;
  EXPECT_EQ(client.FindAccount(WString(3000, u'N'), &found), kSOk);
  EXPECT_EQ(found, 0);

  // A second program sees what the first stored.
  BrokerPipeChannel other;
  broker::BrokerClient reader(&other);
  policy::AccountRecord seen;
  ASSERT_EQ(reader.GetAccount(id, &seen), kSOk);
  EXPECT_EQ(seen.weekdayMinutes, 90);
}

TEST_F(BrokerPipeTest, ACallerWithoutThePasswordCannotChangeSettingsUntilItProvesIt) {
  int32_t id = 0;
  {
    BrokerPipeChannel channel;
    broker::BrokerClient admin(&channel);
    id = AddAccount(admin);
    ASSERT_EQ(admin.SetPasswordAndHint(id, u"parent-secret", u""), kSOk);
  }
  WriteCallerKind("interactive");  // the child's programs from here on
  BrokerPipeChannel channel;
  broker::BrokerClient child(&channel);
  policy::AccountRecord record;
  ASSERT_EQ(child.GetAccount(id, &record), kSOk);  // reading is anyone's
  record.weekdayLimitOn = kVFalse;
  EXPECT_EQ(child.UpdateAccount(id, record), kEAccessDenied);
  EXPECT_EQ(child.SetWeekLayout(2), kEAccessDenied);
  EXPECT_EQ(child.SetPassword(id, u"mine now"), kEAccessDenied);
  policy::ExtraTimeRecord grant;
  grant.extraMinutes = 120;
  grant.extraGrantedAt = grant.extraRunsUntil = LocalNow();
  EXPECT_EQ(child.SetExtraTime(id, grant), kEAccessDenied);
  int32_t added = 0;
  EXPECT_EQ(child.AddAccount(policy::DefaultAccountRecord(LocalNow(), u"OTHER"), &added),
            kEAccessDenied);
  bool matches = true;
  ASSERT_EQ(child.VerifyPassword(id, u"guess", &matches), kSOk);
  EXPECT_FALSE(matches);
  EXPECT_EQ(child.UpdateAccount(id, record), kEAccessDenied);

  // The parent types the password in a program: that connection may write for a while, no
  // other does.
  ASSERT_EQ(child.VerifyPassword(id, u"parent-secret", &matches), kSOk);
  ASSERT_TRUE(matches);
  EXPECT_EQ(child.SetExtraTime(id, grant), kSOk);
  BrokerPipeChannel otherChannel;
  broker::BrokerClient other(&otherChannel);
  EXPECT_EQ(other.UpdateAccount(id, record), kEAccessDenied);
  EXPECT_EQ(child.UpdateAccount(id, record), kSOk);
}

TEST_F(BrokerPipeTest, AStoppedServiceOrAPipeSomeoneElseServesAnswersNothing) {
  BrokerPipeChannel channel;
  broker::BrokerClient client(&channel);
  const int32_t id = AddAccount(client);
  testing::UninstallPolicyService(ServiceExe());

  int32_t minutes = -7;
  EXPECT_EQ(client.GetUsedMinutesToday(id, &minutes), broker::kEBrokerDisconnected);
  EXPECT_EQ(minutes, -7);  // nothing written

  // A program of the child's serves the pipe's name while the service is stopped: the
  // component does not talk to it.
  vardel::win::UniqueFileHandle squatter(::CreateNamedPipeW(
      kBrokerPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(squatter);
  BrokerPipeChannel fooled;
  broker::BrokerClient victim(&fooled);
  EXPECT_EQ(victim.GetUsedMinutesToday(id, &minutes), broker::kEBrokerDisconnected);
  EXPECT_EQ(minutes, -7);

  // The service started meanwhile serves the name once it is free again.
  ASSERT_TRUE(testing::InstallAndStartPolicyService(ServiceExe()));
  EXPECT_EQ(victim.GetUsedMinutesToday(id, &minutes), broker::kEBrokerDisconnected);
  squatter.reset();
  HResult hr = broker::kEBrokerDisconnected;
  for (int i = 0; i < 50 && hr == broker::kEBrokerDisconnected; ++i) {
    hr = client.GetUsedMinutesToday(id, &minutes);
    if (hr == broker::kEBrokerDisconnected) ::Sleep(100);
  }
  EXPECT_EQ(hr, kSOk);
  EXPECT_EQ(minutes, 0);
}

}  // namespace
}  // namespace vardel::component::win
