#pragma once
// The real clock, machine and policy component factory in one object: what a program's entry
// makes once and hands to its windows (through their seams), and what a Windows test that
// drives a window over the registered component makes in the same way.
#include "common/base/win32/system.h"
#include "common/policy/win32/com_policy_component.h"

namespace vardel::win {

struct SystemServices {
  SystemClock clock;
  SystemMachine machine;
  ComComponentFactory factory;
};

}  // namespace vardel::win
