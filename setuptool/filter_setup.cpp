/*
 * Parses the set-up tool's switches, then installs or removes the network filter through a
 * FilterSystem and reports what happened as an Outcome. Install and Uninstall both query the
 * state, make their changes and query again, so success rests on the second reading and not on the
 * calls' results alone. Install works service first and provider second, Uninstall filters first
 * and service last. Fail turns an error into the run's result and keeps the lines gathered before
 * it.
 */
#include "setuptool/filter_setup.h"

#include <cstdio>

namespace vardel::setuptool {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Outcome Fail(Outcome outcome, const std::string& what, HResult hr) {
  outcome.exitCode = kExitFailed;
  outcome.failure = hr;
  outcome.lines.push_back(what + " (" + DescribeFailure(hr) + ").");
  return outcome;
}

// filtersPresent plays no part: an active block neither completes an installation nor spoils it.
bool InPlace(const FilterState& s) { return s.serviceConfigured && s.providerInstalled; }

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& args) {
  Options options;
  bool install = false, uninstall = false, service = false, bad = false;
  for (const std::string& arg : args) {
    // An argument without a leading "/" or "-", or a lone "/", gives an empty key and falls to the
    // bad branch below. Only one mark is cut: "--quiet" becomes "-quiet", which matches nothing.
    const std::string key =
        arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') ? Lower(arg.substr(1)) : std::string();
    if (key == "uninstall" || key == "u") {
      uninstall = true;
    } else if (key == "install" || key == "i") {
      install = true;
    } else if (key == "quiet" || key == "q" || key == "s") {
      options.quiet = true;
    } else if (key == "service") {
      service = true;
    } else {
      bad = true;  // the rest is still read: /quiet keeps the usage out of sight
    }
  }
  // The service switch must stand alone: "/service /quiet" has two arguments and is refused. This
  // test comes first, so one bad argument wins over valid switches beside it.
  if (bad || (install && uninstall) || (service && args.size() != 1)) {
    options.action = Action::kBadCommandLine;
  } else if (service) {
    options.action = Action::kService;
  } else if (uninstall) {
    options.action = Action::kUninstall;
  }
  return options;
}

Outcome Install(FilterSystem& system) {
  Outcome outcome;
  FilterState before;
  HResult hr = system.Query(&before);
  if (Failed(hr)) return Fail(outcome, "Could not read what is installed", hr);
  if (InPlace(before)) {
    outcome.lines.push_back(
        "The network filter for Internet Off is already installed; nothing was changed.");
    return outcome;
  }
  bool registeredNow = false;
  if (!before.serviceConfigured) {
    hr = system.RegisterService();
    if (Failed(hr)) return Fail(outcome, "Could not register the service OrvNdisMcs", hr);
    // Stays false when a registration was only put right, so undo does not delete a service that
    // was there before this run.
    registeredNow = !before.serviceRegistered;
    outcome.lines.push_back(before.serviceRegistered
                                ? "Put right the registration of the service OrvNdisMcs (group NDIS)."
                                : "Registered the service OrvNdisMcs (group NDIS).");
  }
  // Without the provider and sublayer a registration would let the settings program accept
  // Internet Off on a machine where the filter is not ready: a registration made by this run
  // is taken back.
  const auto undo = [&](Outcome failed) {
    // A failed deletion adds no line; the outcome keeps the exit code and error of the step that
    // led here.
    if (registeredNow && Succeeded(system.DeleteService())) {
      failed.lines.push_back(
          "The service registration was taken back: Internet Off cannot be chosen yet.");
    }
    return failed;
  };
  if (!before.providerInstalled) {
    hr = system.InstallProvider();
    if (Failed(hr)) {
      return undo(Fail(outcome, "Could not add the network-filter provider and sublayer", hr));
    }
    outcome.lines.push_back("Added the Vardel network-filter provider and sublayer.");
  }
  FilterState after;
  hr = system.Query(&after);
  if (Failed(hr)) return undo(Fail(outcome, "Could not check the installation", hr));
  if (!InPlace(after)) {
    return undo(Fail(outcome, "The installation did not hold", kEUnexpected));
  }
  outcome.lines.push_back("Internet Off can be used now.");
  return outcome;
}

Outcome Uninstall(FilterSystem& system) {
  Outcome outcome;
  FilterState before;
  // A failed query does not stop the removal; it is remembered for the closing text.
  const bool known = Succeeded(system.Query(&before));
  // Filters first: the machine must not stay offline, and while they cannot be removed the
  // service stays registered so that the uninstall can be run again.
  HResult hr = system.RemoveAll();
  if (Failed(hr)) {
    outcome = Fail(outcome, "Could not remove the network filter", hr);
    outcome.lines.push_back("Nothing was removed; run the uninstall again.");
    return outcome;
  }
  if (before.filtersPresent) outcome.lines.push_back("Removed the Internet Off block filters.");
  if (before.providerInstalled) {
    outcome.lines.push_back("Removed the Vardel network-filter provider and sublayer.");
  }
  // Called even if no registration was seen: a service already gone counts as a success.
  hr = system.DeleteService();
  if (Failed(hr)) return Fail(outcome, "Could not remove the service OrvNdisMcs", hr);
  if (before.serviceRegistered) outcome.lines.push_back("Removed the service OrvNdisMcs.");
  FilterState after;
  hr = system.Query(&after);
  if (Failed(hr)) return Fail(outcome, "Could not check the removal", hr);
  if (after.serviceRegistered || after.providerInstalled || after.filtersPresent) {
    return Fail(outcome, "The removal did not hold", kEUnexpected);
  }
  // Must come before the last line is added: empty lines here mean that the first query succeeded
  // and found no filters, provider or service.
  if (!known) {
    outcome.lines.push_back("Removed whatever of the network filter for Internet Off was there.");
  } else if (outcome.lines.empty()) {
    outcome.lines.push_back("The network filter for Internet Off was not installed.");
  }
  outcome.lines.push_back("The Internet is not blocked by Vardel's filter.");
  return outcome;
}

Outcome Usage() {
  Outcome outcome;
  outcome.exitCode = kExitBadCommandLine;
  outcome.lines = {"Usage: Quorvane [/uninstall] [/quiet]",
                   "Without /uninstall it installs the network filter for Internet Off."};
  return outcome;
}

std::string DescribeFailure(HResult hr) {
  // The code takes 16 characters and the end mark one more, within the 32. Access denied gives
  // "error 0x80070005: run it as an administrator".
  char code[32];
  std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
  std::string text = code;
  if (hr == kEAccessDenied) text += ": run it as an administrator";
  return text;
}

}  // namespace vardel::setuptool
