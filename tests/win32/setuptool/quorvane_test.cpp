// QuorvaneTestx64.exe under wine64: the service control manager part is real (it writes the
// "Group" value the settings program reads), the network part records to quorvane-network.txt
// beside the program. Each test copies the program into a fresh folder whose path has blanks.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "common/base/win32/raii.h"
#include "tests/win32/support/dialogs.h"
#include "tests/win32/support/programs.h"
#include "tests/win32/support/screenshot.h"

namespace {

constexpr wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";

using vardel::testing::HostPath;

// A string value of OrvNdisMcs's key as the settings program reads it ("Group"), "<none>"
// without key or value.
std::wstring ServiceValue(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kServiceKey, name,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer,
                     &size) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return buffer;
}
std::wstring Group() { return ServiceValue(L"Group"); }
std::wstring ServiceBinary() { return ServiceValue(L"ImagePath"); }

bool ServiceKeyExists() {
  vardel::win::UniqueHKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

class QuorvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vardel::testing::NewTempFolderName(L"vardel quorvane ") + L"\\";
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    program_ = folder_ + L"QuorvaneTestx64.exe";
    ASSERT_TRUE(::CopyFileW(HostPath(VARDEL_QUORVANE_TEST).c_str(), program_.c_str(), FALSE));
    Run(L"/uninstall /quiet");  // whatever an earlier test left
    ASSERT_FALSE(ServiceKeyExists());
    ::DeleteFileW(Record().c_str());
  }
  void TearDown() override { Run(L"/uninstall /quiet"); }

  std::wstring Record() const { return folder_ + L"quorvane-network.txt"; }
  std::string Recorded() const {
    std::ifstream in(Record().c_str());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Starts the tool the way the settings program does (quoted path, a trailing blank).
  vardel::win::UniqueHandle Start(const std::wstring& arguments) {
    std::wstring command = L"\"" + program_ + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
      return {};
    }
    vardel::win::ProcessHandles started(pi);
    return std::move(started.process);
  }
  // Waits for the process and closes its handle.
  static DWORD Finish(vardel::win::UniqueHandle process) {
    if (!process) return 0xFFFFFFFF;
    ::WaitForSingleObject(process.get(), 30000);
    DWORD code = 0xFFFFFFFE;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
  }
  DWORD Run(const std::wstring& arguments) { return Finish(Start(arguments)); }

  // The tool's window, its text, a screenshot; then OK.
  std::wstring ReadWindowAndPressOk(HANDLE process, const wchar_t* shotName) {
    HWND window = nullptr;
    vardel::testing::WaitUntil([&] {
      return (window = ::FindWindowW(L"VardelQuorvane", L"Vardel network filter")) != nullptr;
    }, 10000);
    if (!window) return L"<no window>";
    vardel::testing::WaitForPaint(window);
    wchar_t text[2048] = {};
    ::GetDlgItemTextW(window, 100, text, 2048);
    vardel::testing::WritePng(vardel::testing::CaptureWindow(window),
                              vardel::testing::ScreenshotFolder() + L"\\" + shotName + L".png");
    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    (void)process;
    return text;
  }

  std::wstring folder_;
  std::wstring program_;
};

TEST_F(QuorvaneTest, InstallRegistersTheNdisServiceAndTheProviderButBlocksNothing) {
  ASSERT_EQ(Run(L"/quiet"), 0u);
  EXPECT_EQ(Group(), L"NDIS");
  EXPECT_EQ(ServiceBinary(), L"\"" + program_ + L"\" /service");
  EXPECT_EQ(Recorded(), "InstallProvider\n");

  // Again: all in place, nothing is done, and quickly.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(L"/quiet"), 0u);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  std::printf("second run, all in place: %lld ms\n", static_cast<long long>(ms));
  EXPECT_EQ(Recorded(), "InstallProvider\n");
  EXPECT_EQ(Group(), L"NDIS");
}

TEST_F(QuorvaneTest, UninstallWhileTheInternetIsOffRemovesFiltersAndTheRegistration) {
  ASSERT_EQ(Run(L"/quiet"), 0u);
  { std::ofstream(Record().c_str(), std::ios::app) << "Block\n"; }  // the policy service's
  ASSERT_EQ(Run(L"/uninstall /quiet"), 0u);
  EXPECT_FALSE(ServiceKeyExists());
  EXPECT_EQ(Group(), L"<none>");
  EXPECT_EQ(Recorded(), "InstallProvider\nBlock\nRemoveAll\n");
  // Uninstalling what is not there is a success and changes nothing of the network.
  EXPECT_EQ(Run(L"/uninstall /quiet"), 0u);
}

TEST_F(QuorvaneTest, AServiceOfThatNameInAnotherGroupIsPutRight) {
  vardel::win::UniqueService manager(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  ASSERT_NE(manager.get(), nullptr);
  vardel::win::UniqueService service(::CreateServiceW(
      manager.get(), L"OrvNdisMcs", L"other", SERVICE_QUERY_CONFIG, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_DISABLED, SERVICE_ERROR_NORMAL, L"C:\\other.exe", L"ndis", nullptr, nullptr, nullptr,
      nullptr));
  ASSERT_NE(service.get(), nullptr);
  service.reset();
  manager.reset();
  ASSERT_EQ(Group(), L"ndis");  // the settings program would not accept this

  ASSERT_EQ(Run(L"/quiet"), 0u);
  EXPECT_EQ(Group(), L"NDIS");
  EXPECT_EQ(ServiceBinary(), L"\"" + program_ + L"\" /service");
}

TEST_F(QuorvaneTest, WindowSaysWhatWasDone) {
  vardel::win::UniqueHandle process = Start(L"");
  ASSERT_NE(process.get(), nullptr);
  const std::wstring text = ReadWindowAndPressOk(process.get(), L"quorvane_installed");
  EXPECT_NE(text.find(L"Registered the service OrvNdisMcs (group NDIS)."), std::wstring::npos)
      << std::string(text.begin(), text.end());
  EXPECT_EQ(Finish(std::move(process)), 0u);
}

TEST_F(QuorvaneTest, AFailedInstallSaysWhyExitsNonZeroAndLeavesNoRegistration) {
  // A folder where the record file should be: the network side's first write fails.
  ASSERT_TRUE(::CreateDirectoryW(Record().c_str(), nullptr));
  vardel::win::UniqueHandle process = Start(L"");
  ASSERT_NE(process.get(), nullptr);
  const std::wstring text = ReadWindowAndPressOk(process.get(), L"quorvane_failed");
  EXPECT_NE(text.find(L"Could not add the network-filter provider and sublayer"),
            std::wstring::npos)
      << std::string(text.begin(), text.end());
  EXPECT_EQ(Finish(std::move(process)), 2u);
  EXPECT_FALSE(ServiceKeyExists()) << "the settings program must not accept Internet Off";
  ::RemoveDirectoryW(Record().c_str());
}

TEST_F(QuorvaneTest, ABadCommandLineShowsTheUsage) {
  EXPECT_EQ(Run(L"/frobnicate /quiet"), 1u);
  EXPECT_FALSE(ServiceKeyExists());
}

}  // namespace
