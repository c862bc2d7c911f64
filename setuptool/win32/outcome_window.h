#pragma once
// The set-up tool's window: the outcome's text and an OK button, in a small fixed window of the
// system's look (class "VardelQuorvane", title "Vardel network filter"; the text is control 100).
#include <windows.h>

#include "setuptool/setup_tool_model.h"

namespace vardel::setuptool::win {

class OutcomeWindow : public OutcomeView {
 public:
  explicit OutcomeWindow(HINSTANCE instance) : instance_(instance) {}
  // Runs its own message loop until the window is answered or closes by itself.
  void Show(const WString& text, bool succeeded, unsigned closeAfterMs) override;

 private:
  HINSTANCE instance_;
};

}  // namespace vardel::setuptool::win
