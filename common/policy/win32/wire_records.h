/*
 * Fixes the binary layout of the records that record_conversion.h turns into the programs' own
 * types and back. Field order and field types are the format itself, so moving, adding or widening
 * a field shifts what the component reads. The structs own nothing: BSTR members are bare
 * pointers, and the conversion functions decide who frees them. The assertions run on 32-bit x86
 * builds only, because 8-byte pointers would move the offsets in AccountRecord.
 */
#pragma once
// The policy records byte for byte as they cross the component boundary: little-endian, 32-bit
// longs, BSTR pointers, 16-bit VARIANT_BOOLs and SYSTEMTIMEs with natural alignment. The i686
// build proves every offset and size.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>

namespace vardel::wire {

// SYSTEMTIME is eight 16-bit words, so it needs only 2-byte alignment and nothing is padded: 4 +
// 16 + 16 = 36 bytes.
struct ExtraTimeRecord {
  LONG extraMinutes;
  SYSTEMTIME extraGrantedAt;
  SYSTEMTIME extraRunsUntil;
};

// Copying this struct copies the three string pointers, not the strings, so just one of the copies
// may free them.
struct AccountRecord {
  LONG accountId;
  LONG lockMode;
  BSTR computerName;
  BSTR reservedText1;
  BSTR reservedText2;
  // Two bytes of padding follow: the flag takes 20 and 21, and the LONG after it must start at 24.
  // VARIANT_TRUE is -1, so test for nonzero rather than for 1.
  VARIANT_BOOL weekdayLimitOn;
  LONG weekdayMinutes;
  VARIANT_BOOL weekendLimitOn;
  LONG weekendMinutes;
  // No padding here, unlike after the limit flags: the flag ends at 38 and a SYSTEMTIME may start
  // there.
  VARIANT_BOOL weekdayNonUseOn;
  SYSTEMTIME weekdayNonUseStart;
  SYSTEMTIME weekdayNonUseEnd;
  VARIANT_BOOL weekendNonUseOn;
  SYSTEMTIME weekendNonUseStart;
  SYSTEMTIME weekendNonUseEnd;
  // The last SYSTEMTIME ends at 88 + 16 = 104, already a multiple of 4, so this follows directly
  // and the record ends at 140.
  ExtraTimeRecord extraTime;
};

struct SessionRecord {
  BYTE componentData[40];
  SYSTEMTIME sessionLastTime;
};

// A plain byte array has alignment 1, so the size stays exactly 20.
struct ClockChangeRecord {
  BYTE bytes[20];
};

// One day of the usage history. allowance: 0 not known, 1 no limit, 2 the limit in
// allowanceMinutes.
struct UsageDay {
  LONG day;  // days since 1970-01-01
  LONG minutesUsed;
  LONG allowance;
  LONG allowanceMinutes;
  LONG extraMinutesGranted;
  // Ends at 22; two trailing bytes bring the size to 24, which keeps the LONGs aligned in an array
  // of days.
  VARIANT_BOOL clockChanged;
};

// One of today's sessions: its start, its end or last report, its minutes, whether it runs.
struct SessionSpan {
  SYSTEMTIME began;
  SYSTEMTIME last;
  LONG minutes;
  VARIANT_BOOL running;
};

struct ServiceStatusRecord {
  DWORD componentData;
  // Seven DWORDs, 28 bytes, after the 4 above.
  SERVICE_STATUS status;
};

#if defined(_M_IX86) || defined(__i386__)
static_assert(sizeof(UsageDay) == 24, "UsageDay is 24 bytes");
static_assert(offsetof(UsageDay, clockChanged) == 20, "clockChanged at 20");
static_assert(sizeof(SessionSpan) == 40, "SessionSpan is 40 bytes");
static_assert(offsetof(SessionSpan, last) == 16, "last at 16");
static_assert(offsetof(SessionSpan, minutes) == 32, "minutes at 32");
static_assert(offsetof(SessionSpan, running) == 36, "running at 36");
static_assert(sizeof(ExtraTimeRecord) == 36, "ExtraTimeRecord is 36 bytes");
static_assert(offsetof(ExtraTimeRecord, extraMinutes) == 0, "extraMinutes at 0");
static_assert(offsetof(ExtraTimeRecord, extraGrantedAt) == 4, "extraGrantedAt at 4");
static_assert(offsetof(ExtraTimeRecord, extraRunsUntil) == 20, "extraRunsUntil at 20");

static_assert(sizeof(AccountRecord) == 140, "AccountRecord is 140 bytes");
static_assert(offsetof(AccountRecord, accountId) == 0, "accountId at 0");
static_assert(offsetof(AccountRecord, lockMode) == 4, "lockMode at 4");
static_assert(offsetof(AccountRecord, computerName) == 8, "computerName at 8");
static_assert(offsetof(AccountRecord, reservedText1) == 12, "reservedText1 at 12");
static_assert(offsetof(AccountRecord, reservedText2) == 16, "reservedText2 at 16");
static_assert(offsetof(AccountRecord, weekdayLimitOn) == 20, "weekdayLimitOn at 20");
static_assert(offsetof(AccountRecord, weekdayMinutes) == 24, "weekdayMinutes at 24");
static_assert(offsetof(AccountRecord, weekendLimitOn) == 28, "weekendLimitOn at 28");
static_assert(offsetof(AccountRecord, weekendMinutes) == 32, "weekendMinutes at 32");
static_assert(offsetof(AccountRecord, weekdayNonUseOn) == 36, "weekdayNonUseOn at 36");
static_assert(offsetof(AccountRecord, weekdayNonUseStart) == 38, "weekdayNonUseStart at 38");
static_assert(offsetof(AccountRecord, weekdayNonUseEnd) == 54, "weekdayNonUseEnd at 54");
static_assert(offsetof(AccountRecord, weekendNonUseOn) == 70, "weekendNonUseOn at 70");
static_assert(offsetof(AccountRecord, weekendNonUseStart) == 72, "weekendNonUseStart at 72");
static_assert(offsetof(AccountRecord, weekendNonUseEnd) == 88, "weekendNonUseEnd at 88");
static_assert(offsetof(AccountRecord, extraTime) == 104, "extraTime at 104");

static_assert(sizeof(SessionRecord) == 56, "SessionRecord is 56 bytes");
static_assert(offsetof(SessionRecord, sessionLastTime) == 40, "sessionLastTime at 40");
static_assert(sizeof(ClockChangeRecord) == 20, "ClockChangeRecord is 20 bytes");
static_assert(sizeof(ServiceStatusRecord) == 32, "ServiceStatusRecord is 32 bytes");
static_assert(offsetof(ServiceStatusRecord, status) == 4, "SERVICE_STATUS at 4");
static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(VARIANT_BOOL) == 2 && sizeof(BSTR) == 4,
              "field widths of the wire format");
#endif

}  // namespace vardel::wire
