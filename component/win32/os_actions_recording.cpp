// The test build's machine actions: requests are appended to os-requests.txt beside the store,
// nothing happens to the machine.
#include <string>

#include "component/recording_seams.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {
std::unique_ptr<OsActions> MakeOsActions(const std::wstring& storeFolder) {
  return std::make_unique<FileRecordingOsActions>(ToUtf8(storeFolder + L"\\os-requests.txt"));
}

}  // namespace vardel::component::win
