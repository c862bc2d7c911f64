#pragma once
// The engine's own encodings and checks, shared by its parts (engine*.cpp): how records sit in
// the store's BLOBs, which values a record may hold, the session states and limits.
#include <cstdint>
#include <string>

#include "common/base/clock.h"
#include "common/policy/records.h"

namespace vardel::component::engine_detail {

constexpr int32_t kSessionOpen = 0;
constexpr int32_t kSessionEnded = 1;
constexpr int32_t kSessionClosedAfterCrash = 2;
constexpr int32_t kMaxLimitMinutes = 1440;
constexpr int32_t kMaxSessionMinutes = 366 * 1440;
constexpr size_t kMaxNameUnits = 260;

// An open session with no call for this long belongs to a runtime that is gone: PrepareUsage
// closes it. A live runtime touches its session at least every minute (each tick's
// UpdateSession or SetSessionMinutes); a lock dialog keeps it waiting a few minutes at most.
constexpr int64_t kSessionIdleSeconds = 10 * 60;

void PutLe(std::string* out, uint64_t value, int bytes);

uint64_t GetLe(const std::string& in, size_t offset, int bytes);

std::string EncodeTime(const SysTime& t);

SysTime DecodeTime(const std::string& in);

std::string EncodeText(const WString& text);

WString DecodeText(const std::string& in);

// Computer names compared as Windows compares them for the letters they use (ASCII, Latin-1,
// Greek and Cyrillic upper and lower case).
bool SameNameIgnoringCase(const WString& a, const WString& b);

bool IsZeroTime(const SysTime& t);

bool IsValidTimeOfDay(const SysTime& t);

bool IsValidExtra(const policy::ExtraTimeRecord& r);

bool IsValidAccount(const policy::AccountRecord& r);

// The 20 bytes of GetClockChange: the status (int32), the wall clock the monotonic clock
// expected and the wall clock found (int64 seconds since the epoch each), little-endian.
std::string EncodeClockChange(int32_t status, int64_t expected, int64_t actual);

// A wall-clock value read from the store, held between the epoch and about year 36812.
int64_t SaneWall(int64_t seconds);

int64_t Today(Clock* clock);

// Whether a day of the week (0 = Sunday) is a weekday in a week layout: layout 1 Sunday (0) to
// Thursday (4), any other Monday (1) to Friday (5).
bool IsWeekdayIn(int64_t layout, int32_t dayOfWeek);

}  // namespace vardel::component::engine_detail
