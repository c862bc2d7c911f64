/*
 * Runs the chosen action, joins its outcome into one text and hands that to the view, while the
 * exit code goes back to the caller whether or not anything was shown.
 */
#include "setuptool/setup_tool_model.h"

namespace vardel::setuptool {

WString OutcomeText(const Outcome& outcome, const SystemMessageFn& systemMessage) {
  WString text;
  for (const std::string& line : outcome.lines) text += FromUtf8(line) + u"\n";
  // An empty message leaves only the last line's "\n", which the loop below strips.
  if (Failed(outcome.failure) && systemMessage) text += systemMessage(outcome.failure);
  while (!text.empty() && text.back() == u'\n') text.pop_back();
  return text;
}

int RunSetupTool(const Options& options, FilterSystem* system, const SystemMessageFn& systemMessage,
                 OutcomeView& view) {
  Outcome outcome;
  if (system == nullptr) {
    outcome.exitCode = kExitFailed;
    outcome.lines.push_back("Could not find this program's own path.");
  } else if (options.action == Action::kInstall) {
    outcome = Install(*system);
  } else if (options.action == Action::kUninstall) {
    outcome = Uninstall(*system);
  } else {
    // Also reached for Action::kService, which is not carried out here.
    outcome = Usage();
  }
  if (!options.quiet) {
    const bool succeeded = outcome.exitCode == kExitDone;
    view.Show(OutcomeText(outcome, systemMessage), succeeded, succeeded ? kCloseAfterMs : 0);
  }
  return outcome.exitCode;
}

}  // namespace vardel::setuptool
