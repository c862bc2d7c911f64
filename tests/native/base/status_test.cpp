// The early-return macro: evaluated once, returns a failure as it is, goes on after any success
// (S_FALSE included).
#include <gtest/gtest.h>

#include "common/base/status.h"

namespace vardel {
namespace {

// Counts evaluations of the macro's argument and records whether control got past the macro.
struct Probe {
  int calls = 0;
  bool reachedEnd = false;
};

HResult Guarded(HResult step, Probe* probe) {
  // The inner parentheses keep the comma from splitting the macro's argument in two; the
  // expression counts itself, then yields step.
  VARDEL_RETURN_IF_FAILED((++probe->calls, step));
  probe->reachedEnd = true;
  // Returning kSOk rather than step makes kSFalse come out as kSOk, which tells going on from
  // returning early.
  return kSOk;
}

TEST(ReturnIfFailed, ReturnsFailuresAndGoesOnAfterSuccesses) {
  struct Case {
    HResult step;
    HResult result;
    bool reachedEnd;
  };
  for (const Case c : {Case{kSOk, kSOk, true}, Case{kSFalse, kSOk, true}, Case{kEFail, kEFail, false},
                       Case{HResultFromWin32(kErrorAccessDenied), kEAccessDenied, false},
                       Case{static_cast<HResult>(0x800A0000u), static_cast<HResult>(0x800A0000u),
                            false}}) {
    Probe probe;
    EXPECT_EQ(Guarded(c.step, &probe), c.result) << std::hex << c.step;
    EXPECT_EQ(probe.calls, 1) << std::hex << c.step;  // the expression runs once
    EXPECT_EQ(probe.reachedEnd, c.reachedEnd) << std::hex << c.step;
  }
}

TEST(ReturnIfFailed, IsOneStatementUnderIfElse) {
  Probe probe;
  auto f = [&](bool check) -> HResult {
    // With no braces here, a macro that expands to a bare if would capture the else below.
    if (check)
      VARDEL_RETURN_IF_FAILED((++probe.calls, kEFail));
    else
      return kSFalse;
    return kSOk;
  };
  EXPECT_EQ(f(true), kEFail);
  EXPECT_EQ(f(false), kSFalse);
  // f(true) adds the one call; f(false) takes the else branch and adds none.
  EXPECT_EQ(probe.calls, 1);
}

}  // namespace
}  // namespace vardel
