// The test build's network side: each request is a line in quorvane-network.txt, and the
// state is read back from the lines. A line "Block" (written by a test, standing for the
// policy service's filters) makes the network count as blocked until "RemoveAll".
#include <fstream>
#include <string>

#include "setuptool/win32/filter_network.h"

namespace vardel::setuptool::win {
namespace {
class RecordingNetwork : public FilterNetwork {
 public:
  explicit RecordingNetwork(std::wstring path) : path_(std::move(path)) {}
  HResult InstallProvider(const wchar_t*) override { return Append("InstallProvider"); }
  HResult IsProviderInstalled(bool* installed) override {
    bool blocked = false;
    return Replay(installed, &blocked);
  }
  HResult IsBlocked(bool* blocked) override {
    bool installed = false;
    return Replay(&installed, blocked);
  }
  HResult RemoveAll() override { return Append("RemoveAll"); }

 private:
  HResult Append(const char* line) {
    std::ofstream out(path_.c_str(), std::ios::app);
    out << line << "\n";
    return out.flush() ? kSOk : kEFail;
  }
  HResult Replay(bool* installed, bool* blocked) {
    *installed = *blocked = false;
    std::ifstream in(path_.c_str());
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "InstallProvider") *installed = true;
      if (line == "Block") *blocked = true;
      if (line == "RemoveAll") *installed = *blocked = false;
    }
    return kSOk;
  }
  std::wstring path_;
};
}  // namespace

std::unique_ptr<FilterNetwork> MakeFilterNetwork(const std::wstring& programFolder) {
  return std::make_unique<RecordingNetwork>(programFolder + L"quorvane-network.txt");
}
}  // namespace vardel::setuptool::win
