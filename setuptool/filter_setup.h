#pragma once
// The network-filter set-up tool's decisions, apart from the machine (setuptool/win32/ has the
// program and the service control manager and WFP calls). Internet Off needs:
//   - the service OrvNdisMcs registered in the load-order group "NDIS" (the settings program
//     accepts Internet Off only when its "Group" value reads "NDIS"), and
//   - our WFP provider (hosted by that service) and sublayer, in which the policy service puts
//     its block filters.
// The tool never adds a filter itself, so it never takes the network away; its uninstall
// removes the filters of ours it finds first, so it never leaves the machine offline.
#include <cstdint>
#include <string>
#include <vector>

#include "common/base/status.h"

namespace vardel::setuptool {

constexpr char kServiceName[] = "OrvNdisMcs";
constexpr char kServiceGroup[] = "NDIS";

// Exit codes of the tool.
constexpr int kExitDone = 0;
constexpr int kExitBadCommandLine = 1;
constexpr int kExitFailed = 2;

enum class Action { kInstall, kUninstall, kService, kBadCommandLine };

struct Options {
  Action action = Action::kInstall;
  bool quiet = false;  // no window (the installer's silent runs)
};

// Arguments after the program name. Switches start with "/" or "-" and are matched without
// regard to case: "uninstall" (also "u"), "quiet" (also "q", "s"), "service" (how the service
// control manager starts OrvNdisMcs). No argument installs. Anything else, or install and
// uninstall together, is a bad command line.
Options ParseCommandLine(const std::vector<std::string>& args);

// What is on the machine now.
struct FilterState {
  bool serviceRegistered = false;  // the service key exists
  bool serviceConfigured = false;  // group "NDIS", our binary, started on demand
  bool providerInstalled = false;  // our WFP provider and sublayer exist
  bool filtersPresent = false;     // block filters of ours exist (the Internet is off)
};

// The machine as the tool changes it. Each call is idempotent (what is there already, or
// already gone, is a success).
class FilterSystem {
 public:
  virtual ~FilterSystem() = default;
  virtual HResult Query(FilterState* state) = 0;
  // Creates OrvNdisMcs, or puts an existing one right (group, binary, start type).
  virtual HResult RegisterService() = 0;
  virtual HResult DeleteService() = 0;
  // Our provider, naming OrvNdisMcs as its host, and our sublayer. No filter.
  virtual HResult InstallProvider() = 0;
  // Our filters, then the sublayer and the provider.
  virtual HResult RemoveAll() = 0;
};

struct Outcome {
  int exitCode = kExitDone;
  std::vector<std::string> lines;  // what was done, or why it could not be
  HResult failure = kSOk;          // the failing call's code, when exitCode is kExitFailed
};

Outcome Install(FilterSystem& system);
Outcome Uninstall(FilterSystem& system);
// The command line's usage text, as the outcome of a bad command line.
Outcome Usage();

// "0x80070005" and, for codes that have one, a hint of what to do.
std::string DescribeFailure(HResult hr);

}  // namespace vardel::setuptool
