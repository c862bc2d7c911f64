#pragma once
// The set-up tool's run as a person sees it: what it does for a command line, the text of the
// outcome and whether its window closes by itself. The program (setuptool/win32/) gives it the
// machine and a window that only shows what it is given.
#include <functional>

#include "common/base/status.h"
#include "common/base/text.h"
#include "setuptool/filter_setup.h"

namespace vardel::setuptool {

constexpr unsigned kCloseAfterMs = 5000;  // a success closes by itself; a failure waits for OK

// The outcome's window.
class OutcomeView {
 public:
  virtual ~OutcomeView() = default;
  // Shows text (lines separated by "\n") until OK, Esc or the close box; a success also closes
  // by itself after closeAfterMs (0: never).
  virtual void Show(const WString& text, bool succeeded, unsigned closeAfterMs) = 0;
};

// The system's text for a failure (FormatMessage), without its line end; may be empty.
using SystemMessageFn = std::function<WString(HResult)>;

// The window's text: the outcome's lines, then the system's message for a failure.
WString OutcomeText(const Outcome& outcome, const SystemMessageFn& systemMessage);

// Carries out an install or an uninstall on system (null when the program could not find its
// own path), or answers a bad command line with the usage (the service run is the program's
// own), and shows the outcome on view unless options.quiet. Answers the exit code.
int RunSetupTool(const Options& options, FilterSystem* system, const SystemMessageFn& systemMessage,
                 OutcomeView& view);

}  // namespace vardel::setuptool
