// The engine's week layout and day questions.
#include "component/engine.h"

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

// Keeps the week layout setting, 0 until one is stored, and answers whether a day, or the day
// before it, is a weekday or weekend day under that layout.
HResult Engine::GetWeekLayout(int32_t* weekLayout) {
  if (!weekLayout) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t value = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("week_layout", 0, &value));
  *weekLayout = static_cast<int32_t>(value);
  return kSOk;
}

HResult Engine::SetWeekLayout(int32_t weekLayout) {
  // Rejected before the store is opened, so only 0 or 1 is written.
  if (weekLayout != 0 && weekLayout != 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(StoreSetting("week_layout", weekLayout));
  return tx.Commit();
}

// Whether (day + 7 - shift) % 7 is a weekday (or, with weekday false, a weekend day).
HResult Engine::DayAnswer(int32_t day, int32_t shift, bool weekday, bool* answer) {
  if (!answer || day < 0 || day > 6) return kEInvalidArg;
  int32_t layout = 0;
  VARDEL_RETURN_IF_FAILED(GetWeekLayout(&layout));
  // Adding 7 keeps the remainder from going negative: day 0 with shift 1 gives 6, the last day of
  // the week before.
  const bool isWeekday = IsWeekdayIn(layout, (day + 7 - shift) % 7);
  *answer = weekday ? isWeekday : !isWeekday;
  return kSOk;
}

HResult Engine::IsWeekday(int32_t day, bool* answer) { return DayAnswer(day, 0, true, answer); }
HResult Engine::FollowsWeekday(int32_t day, bool* answer) { return DayAnswer(day, 1, true, answer); }
// Asks about the previous day: for day 3, whether day 2 is a weekend day.
HResult Engine::FollowsWeekend(int32_t day, bool* answer) {
  return DayAnswer(day, 1, false, answer);
}

}  // namespace vardel::component
