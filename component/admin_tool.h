#pragma once
// The administrator command-line tool for the store (vardel-admin): shows accounts, limits,
// usage, grants and the clock state; sets limits; resets a forgotten settings password. The
// portable part parses and runs the commands; each platform's main supplies the store path,
// the ports and whether the caller is an administrator.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "component/seams.h"

namespace vardel::component {

// Exit codes of the tool.
constexpr int kToolOk = 0;
constexpr int kToolUsage = 1;        // bad command line
constexpr int kToolStoreFailed = 2;  // the store could not be read or written
constexpr int kToolDenied = 3;       // a change asked for without administrator rights

struct AdminToolContext {
  std::string storePath;  // used unless --store PATH is given
  EngineEnvironment env;
  bool isAdministrator = false;
  // Runs after a password reset succeeded (the Windows build also removes the settings
  // program's registry copy of the password and hint).
  std::function<void()> afterPasswordReset;
  // The output stream writes each "\n" as "\r\n" itself (standard output in text mode on
  // Windows): the CSV export then ends its lines with "\n" alone, so that they end in CRLF
  // on every platform.
  bool outputWritesCrLf = false;
};

int RunAdminTool(const std::vector<std::string>& args, const AdminToolContext& context,
                 std::ostream& out, std::ostream& err);

// A sentence for a store failure, for people.
std::string DescribeStoreFailure(HResult hr);

}  // namespace vardel::component
