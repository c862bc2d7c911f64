// The test flavour's clock setter: each time asked for is appended as a line
// "YYYY-MM-DD HH:MM:SS" to clock-requests.txt beside the program; the clock is never changed.
#include <cstdio>
#include <string>

#include "common/base/win32/raii.h"
#include "runtime/win32/lock_desktop.h"

namespace vardel::runtime::win {
namespace {

std::wstring RequestsPath() {
  wchar_t module[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring path(module, n < MAX_PATH ? n : 0);
  path.resize(path.find_last_of(L'\\') == std::wstring::npos ? 0 : path.find_last_of(L'\\') + 1);
  return path + L"clock-requests.txt";
}

class RecordingLocalTimeSetter : public LocalTimeSetter {
 public:
  bool Set(const SYSTEMTIME& t) override {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u\r\n",
                                     t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    vardel::win::UniqueFileHandle file(CreateFileW(RequestsPath().c_str(), FILE_APPEND_DATA,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || length <= 0) return false;
    WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
    // The real call fails for a time that is no date; so does this one, after recording it.
    return t.wYear >= 1601;
  }
};

}  // namespace

LocalTimeSetter& BuildLocalTimeSetter() {
  static RecordingLocalTimeSetter setter;
  return setter;
}

}  // namespace vardel::runtime::win
