#pragma once
// The set-up tool's machine: the service control manager for OrvNdisMcs (whose "Group" value
// the settings program reads) and the build's network side.
#include <string>

#include "setuptool/filter_setup.h"
#include "setuptool/win32/filter_network.h"

namespace vardel::setuptool::win {

class WindowsFilterSystem : public FilterSystem {
 public:
  // serviceCommand: the command line OrvNdisMcs runs (this program with /service).
  WindowsFilterSystem(std::wstring serviceCommand, FilterNetwork* network)
      : serviceCommand_(std::move(serviceCommand)), network_(network) {}
  HResult Query(FilterState* state) override;
  HResult RegisterService() override;
  HResult DeleteService() override;
  HResult InstallProvider() override;
  HResult RemoveAll() override;

 private:
  std::wstring serviceCommand_;
  FilterNetwork* network_;
};

// The "Group" value of OrvNdisMcs as the settings program reads it: a null-terminated REG_SZ or
// REG_EXPAND_SZ of up to 260 characters, else empty.
std::wstring ReadServiceGroup();

}  // namespace vardel::setuptool::win
