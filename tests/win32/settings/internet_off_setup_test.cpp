// The Internet Off set-up with a stand-in tool copied into a folder whose path has spaces.
#include "settings/win32/internet_off_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/base/win32/raii.h"

namespace vardel::settings::win {
namespace {

const wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";

class InternetOffSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"Vardel setup test " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    log_ = folder_ + L"\\command.txt";
    SetEnvironmentVariableW(L"VARDEL_QUORVANE_LOG", log_.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    SetEnvironmentVariableW(L"VARDEL_QUORVANE_GROUP", nullptr);
    DeleteFileW((folder_ + L"\\Quorvane.exe").c_str());
    DeleteFileW(log_.c_str());
    // Only an empty folder can be removed, so the tool copy and the log are deleted first.
    RemoveDirectoryW(folder_.c_str());
  }
  void InstallTool() {
    ASSERT_TRUE(CopyFileW(VARDEL_QUORVANE_DOUBLE, (folder_ + L"\\Quorvane.exe").c_str(), FALSE));
  }
  SetupSeams Seams() const { return {folder_ + L"\\Brenmoor.exe", true, 0}; }
  // Reads the first line only; a log that was never written gives an empty string.
  std::wstring Logged() const {
    std::wifstream in(log_.c_str());
    std::wstring line;
    std::getline(in, line);
    return line;
  }
  std::wstring folder_, log_;
};

TEST_F(InternetOffSetupTest, RegisteredOnlyForTheExactGroup) {
  InstallTool();
  ASSERT_FALSE(RunsUnderWow64());  // the 64-bit test: Quorvane.exe
  const struct {
    const wchar_t* group;
    bool registered;
  } cases[] = {{L"NDIS", true}, {L"ndis", false}, {L"NDIS Wrapper", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // Without this, the key left by the "NDIS" case, which succeeds, could make the "ndis" case
    // after it succeed too.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    // The null group of the last case removes the variable altogether instead of setting it empty.
    SetEnvironmentVariableW(L"VARDEL_QUORVANE_GROUP", c.group);
    EXPECT_EQ(RunInternetOffSetup(nullptr, Seams()), c.registered) << (c.group ? "set" : "none");
    // The path has spaces, so the program must be quoted; the space after the closing quote is
    // part of the expected command.
    EXPECT_EQ(Logged(), L"\"" + folder_ + L"\\Quorvane.exe\" ");
  }
}

TEST_F(InternetOffSetupTest, AMissingToolFailsToStartAndTheCheckStillRuns) {
  // InstallTool is not called here, so the start fails and its error code comes back as the
  // result.
  EXPECT_EQ(RunAndWait(u"\"" + WString(folder_.begin(), folder_.end()) + u"\\Quorvane.exe\" "),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RunAndWait(u""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(RunInternetOffSetup(nullptr, Seams()));
  // The check creates the service key when it is missing, as the tool's peers expect.
  vardel::win::UniqueHKey key;
  // Opening a key does not create it and SetUp deleted it, so success shows that the call above
  // made it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_READ, key.put()), ERROR_SUCCESS);
}

}  // namespace
}  // namespace vardel::settings::win
