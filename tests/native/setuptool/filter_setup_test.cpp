// The set-up tool's decisions over a machine model: what it changes, in which order, what it
// takes back, and what it answers.
#include "setuptool/filter_setup.h"
#include "setuptool/setup_tool_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vardel::setuptool {
namespace {

// A machine whose state follows the calls; any call can be made to fail.
class FakeSystem : public FilterSystem {
 public:
  HResult Query(FilterState* out) override { return Call("Query", [&] { *out = state; }); }
  // Both flags are set because a registration also puts a wrong group right: a state with only
  // serviceRegistered set ends with serviceConfigured set too.
  HResult RegisterService() override {
    return Call("RegisterService", [&] { state.serviceRegistered = state.serviceConfigured = true; });
  }
  HResult DeleteService() override {
    return Call("DeleteService", [&] { state.serviceRegistered = state.serviceConfigured = false; });
  }
  HResult InstallProvider() override {
    return Call("InstallProvider", [&] { state.providerInstalled = true; });
  }
  HResult RemoveAll() override {
    // The service flags stay as they are, so a test can tell a run that stopped after this call
    // from one that went on to DeleteService.
    return Call("RemoveAll", [&] { state.providerInstalled = state.filtersPresent = false; });
  }

  FilterState state;
  // Compared with the name each override passes to Call, so a misspelt name matches nothing and
  // the run goes through without the intended failure.
  std::string failing;                 // the call that fails
  HResult failure = kEAccessDenied;
  bool lose = false;                   // changes report success but do not stick
  std::vector<std::string> calls;

 private:
  // The name is recorded before anything can fail, so a failing call still appears in calls. A
  // failure returns before the change runs, which leaves the state, or Query's output, untouched.
  // With lose set only Query still runs its lambda, so it reports the state that the other calls
  // did not change.
  template <typename F>
  HResult Call(const std::string& name, F change) {
    calls.push_back(name);
    if (name == failing) return failure;
    if (!lose || name == "Query") change();
    return kSOk;
  }
};

// filtersPresent keeps its default here; the uninstall test that needs filters sets it itself.
FilterState Installed() {
  FilterState s;
  s.serviceRegistered = s.serviceConfigured = s.providerInstalled = true;
  return s;
}

using Calls = std::vector<std::string>;

TEST(FilterSetupCommandLine, SwitchesAndTheirConflicts) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool quiet;
  };
  // Case does not matter, and a dash works like a slash. The rows that combine a rejected switch
  // with /quiet still expect quiet to be true, so parsing must not lose it: RunSetupTool needs it
  // to decide whether a usage window may appear.
  const Case cases[] = {
      {{}, Action::kInstall, false},
      {{"/install"}, Action::kInstall, false},
      {{"/Uninstall"}, Action::kUninstall, false},
      {{"-u", "/q"}, Action::kUninstall, true},
      {{"/S"}, Action::kInstall, true},
      {{"/service"}, Action::kService, false},
      {{"/service", "/quiet"}, Action::kBadCommandLine, true},
      {{"/install", "/uninstall"}, Action::kBadCommandLine, false},
      {{"uninstall"}, Action::kBadCommandLine, false},
      {{"/"}, Action::kBadCommandLine, false},
      {{"/remove", "/quiet"}, Action::kBadCommandLine, true},
  };
  for (const Case& c : cases) {
    const Options o = ParseCommandLine(c.args);
    // The label holds the first argument only, so rows that begin with the same switch share it.
    // An empty list has no element 0 to read.
    const std::string where = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.action, c.action) << where;
    EXPECT_EQ(o.quiet, c.quiet) << where;
  }
}

TEST(FilterSetupInstall, InstallsWhatIsMissingAndNeverAFilter) {
  struct Case {
    const char* name;
    FilterState before;
    Calls calls;
  };
  FilterState misconfigured;  // a service of that name in another group
  misconfigured.serviceRegistered = true;
  FilterState providerOnly;
  providerOnly.providerInstalled = true;
  // The first Query decides what is missing and the last one checks the result. With the provider
  // already there, InstallProvider is left out; with everything there, the run ends after a single
  // Query, since there is no change to check.
  const Case cases[] = {
      {"nothing there", FilterState{}, {"Query", "RegisterService", "InstallProvider", "Query"}},
      {"wrong group", misconfigured, {"Query", "RegisterService", "InstallProvider", "Query"}},
      {"provider only", providerOnly, {"Query", "RegisterService", "Query"}},
      {"all in place", Installed(), {"Query"}},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.state = c.before;
    const Outcome outcome = Install(system);
    EXPECT_EQ(outcome.exitCode, kExitDone) << c.name;
    // The whole list is compared, so an extra, missing or reordered call fails the case even when
    // the final state is right.
    EXPECT_EQ(system.calls, c.calls) << c.name;
    EXPECT_TRUE(system.state.serviceConfigured && system.state.providerInstalled) << c.name;
    EXPECT_FALSE(system.state.filtersPresent) << c.name;
    EXPECT_FALSE(outcome.lines.empty()) << c.name;
  }
}

TEST(FilterSetupInstall, AFailureExitsNonZeroAndTakesBackOnlyARegistrationOfThisRun) {
  struct Case {
    const char* name;
    FilterState before;
    const char* failing;
    bool registeredAfter;
  };
  // serviceConfigured stays false, so Install still has to call RegisterService, yet the
  // registration is older than this run and must survive the rollback.
  FilterState registeredBefore;
  registeredBefore.serviceRegistered = true;
  // In the third row RegisterService sets serviceRegistered, InstallProvider then returns
  // kEAccessDenied, and only a DeleteService can bring the flag back to false. The fourth row
  // takes the same path up to the failure but must end with the flag still true.
  const Case cases[] = {
      {"cannot read", FilterState{}, "Query", false},
      {"cannot register", FilterState{}, "RegisterService", false},
      {"provider fails after a new registration", FilterState{}, "InstallProvider", false},
      {"provider fails, registration was there", registeredBefore, "InstallProvider", true},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.state = c.before;
    system.failing = c.failing;
    const Outcome outcome = Install(system);
    EXPECT_EQ(outcome.exitCode, kExitFailed) << c.name;
    EXPECT_EQ(outcome.failure, kEAccessDenied) << c.name;
    EXPECT_EQ(system.state.serviceRegistered, c.registeredAfter) << c.name;
    // The lines are joined so that the hint may stand in any of them, and so that a failed check
    // can print the whole answer.
    std::string text;
    for (const std::string& line : outcome.lines) text += line + "\n";
    EXPECT_NE(text.find("0x80070005: run it as an administrator"), std::string::npos)
        << c.name << ": " << text;
  }
}

TEST(FilterSetupInstall, ReportedSuccessThatDidNotStickIsAFailure) {
  FakeSystem system;
  // RegisterService and InstallProvider return kSOk while the state stays empty, so only the
  // closing Query can reveal the loss. That Query never shows a registration either, so the
  // rollback has to go by what this run called and not by the state it reads.
  system.lose = true;
  const Outcome outcome = Install(system);
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_EQ(system.calls.back(), "DeleteService");  // the registration of this run taken back
}

TEST(FilterSetupUninstall, RemovesFiltersBeforeTheServiceAndKeepsTheServiceWhenTheyStay) {
  FilterState offline = Installed();
  offline.filtersPresent = true;  // uninstalled while the Internet is off
  {
    FakeSystem system;
    system.state = offline;
    const Outcome outcome = Uninstall(system);
    EXPECT_EQ(outcome.exitCode, kExitDone);
    EXPECT_EQ(system.calls, (Calls{"Query", "RemoveAll", "DeleteService", "Query"}));
    EXPECT_FALSE(system.state.filtersPresent || system.state.providerInstalled ||
                 system.state.serviceRegistered);
  }
  {
    FakeSystem system;
    system.state = offline;
    // The filters stay because the failing call changes nothing. Uninstall must stop there:
    // neither DeleteService nor the closing Query may follow.
    system.failing = "RemoveAll";
    const Outcome outcome = Uninstall(system);
    EXPECT_EQ(outcome.exitCode, kExitFailed);
    EXPECT_TRUE(system.state.serviceRegistered) << "kept, so that a retry can still remove them";
    EXPECT_EQ(system.calls, (Calls{"Query", "RemoveAll"}));
  }
  {
    // What is installed cannot be read: everything is removed all the same.
    FakeSystem system;
    system.state = offline;
    // The failure holds for the whole run, so the Query at the start and the one at the end both
    // fail, while the removals between them work.
    system.failing = "Query";
    EXPECT_EQ(Uninstall(system).exitCode, kExitFailed);  // the check afterwards fails too
    EXPECT_FALSE(system.state.filtersPresent || system.state.serviceRegistered);
  }
}

TEST(FilterSetupUninstall, NothingInstalledIsASuccessAndAFailedDeleteIsNot) {
  FakeSystem clean;
  EXPECT_EQ(Uninstall(clean).exitCode, kExitDone);

  FakeSystem system;
  system.state = Installed();
  // RemoveAll has already succeeded when this call fails, and the provider is not put back.
  system.failing = "DeleteService";
  EXPECT_EQ(Uninstall(system).exitCode, kExitFailed);
  EXPECT_FALSE(system.state.providerInstalled);
}

// The run as a person sees it: whether the window shows, its text and whether it closes by
// itself, and the exit code.
class RecordingView : public OutcomeView {
 public:
  // Each call overwrites the last one's values, so the counter is what reveals a second window.
  // The text is kept as UTF-8 to compare with the narrow literals of the cases.
  void Show(const WString& shown, bool ok, unsigned closeAfter) override {
    ++shows;
    text = ToUtf8(shown);
    succeeded = ok;
    closeAfterMs = closeAfter;
  }
  int shows = 0;
  std::string text;
  bool succeeded = false;
  unsigned closeAfterMs = 0;
};

TEST(SetupToolRun, ShowsWhatWasDoneUnlessQuiet) {
  struct Case {
    const char* name;
    Options options;
    bool ownPathFound;
    const char* failing;  // the call of the machine that fails
    int exitCode;
    bool shown;
    // Not looked at when shown is false, since the loop leaves the case before the text checks.
    const char* firstLine;  // of the window's text
    const char* lastLine;
  };
  const Case cases[] = {
      {"install", {Action::kInstall, false}, true, "", kExitDone, true,
       "Registered the service OrvNdisMcs (group NDIS).", "Internet Off can be used now."},
      {"quiet install", {Action::kInstall, true}, true, "", kExitDone, false, "", ""},
      {"uninstall", {Action::kUninstall, false}, true, "", kExitDone, true,
       "The network filter for Internet Off was not installed.",
       "The Internet is not blocked by Vardel's filter."},
      {"failed install", {Action::kInstall, false}, true, "InstallProvider", kExitFailed, true,
       "Registered the service OrvNdisMcs (group NDIS).", "the system's text for 0x80070005"},
      {"quiet failed install", {Action::kInstall, true}, true, "InstallProvider", kExitFailed,
       false, "", ""},
      {"bad command line", {Action::kBadCommandLine, false}, true, "", kExitBadCommandLine, true,
       "Usage: Quorvane [/uninstall] [/quiet]",
       "Without /uninstall it installs the network filter for Internet Off."},
      {"own path not found", {Action::kInstall, false}, false, "", kExitFailed, true,
       "Could not find this program's own path.", "Could not find this program's own path."},
  };
  // Stands in for the system's message lookup, so the expected text does not depend on the
  // machine's language. The longest result is 24 characters plus 8 hex digits and the terminator,
  // 33 bytes of the 64.
  const SystemMessageFn message = [](HResult hr) {
    char text[64];
    std::snprintf(text, sizeof text, "the system's text for 0x%08X", static_cast<unsigned>(hr));
    return FromUtf8(text);
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.failing = c.failing;
    RecordingView view;
    // A null system is how the tool learns that its own path was not found; it must then fail
    // without touching a machine.
    EXPECT_EQ(RunSetupTool(c.options, c.ownPathFound ? &system : nullptr, message, view),
              c.exitCode)
        << c.name;
    EXPECT_EQ(view.shows, c.shown ? 1 : 0) << c.name;
    if (!c.shown) continue;
    EXPECT_EQ(view.succeeded, c.exitCode == kExitDone) << c.name;
    // A success closes by itself; anything else waits for OK.
    EXPECT_EQ(view.closeAfterMs, c.exitCode == kExitDone ? kCloseAfterMs : 0u) << c.name;
    // For a text of one line find returns npos, and substr then gives the whole text.
    EXPECT_EQ(view.text.substr(0, view.text.find('\n')), c.firstLine) << c.name;
    // Without a newline rfind returns npos, and npos + 1 wraps to 0, so a text of one line is its
    // own last line, as in the last case. A trailing newline would make the last line empty and
    // fail the check.
    EXPECT_EQ(view.text.substr(view.text.rfind('\n') + 1), c.lastLine) << c.name << ": " << view.text;
  }
}

}  // namespace
}  // namespace vardel::setuptool
