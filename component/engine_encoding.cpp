/*
 * Converts times, text and clock-change data to little-endian byte strings and tests whether
 * names, times and record fields are acceptable. The encoders and decoders build on PutLe and
 * GetLe, so the layout does not depend on the host's byte order. Nothing here keeps state between
 * calls; Today gets its date from the clock it is handed.
 */
#include "component/engine_encoding.h"

#include <algorithm>

#include "component/engine.h"

namespace vardel::component::engine_detail {

namespace {
// Upper case for the letters computer names use: ASCII, Latin-1, Greek and Cyrillic.
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xF7 is the division sign and 0x3C2 the final sigma: neither has a capital 32 places below, so
  // both stay as they are.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return static_cast<char16_t>(c - 32);
  }
  // These Cyrillic letters sit 80 above their capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}
}  // namespace

void PutLe(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const std::string& in, size_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // Bytes past the end count as zero, so a short or empty input still decodes.
    if (offset + i < in.size()) {
      // Going through uint8_t first stops a byte of 0x80 or more from being sign-extended over the
      // higher bytes.
      value |= static_cast<uint64_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
    }
  }
  return value;
}

std::string EncodeTime(const SysTime& t) {
  std::string out;
  // The order of the fields is the stored layout, 16 bytes in all, and must match the one in
  // DecodeTime.
  for (uint16_t v : {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second,
                     t.milliseconds}) {
    PutLe(&out, v, 2);
  }
  return out;
}

SysTime DecodeTime(const std::string& in) {
  SysTime t;
  uint16_t* fields[] = {&t.year, &t.month, &t.dayOfWeek, &t.day,
                        &t.hour, &t.minute, &t.second, &t.milliseconds};
  for (size_t i = 0; i < 8; ++i) *fields[i] = static_cast<uint16_t>(GetLe(in, 2 * i, 2));
  return t;
}

std::string EncodeText(const WString& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) PutLe(&out, unit, 2);
  return out;
}

WString DecodeText(const std::string& in) {
  WString out;
  out.reserve(in.size() / 2);
  // An odd last byte is dropped; writing the test as i + 1 also keeps an empty input from wrapping
  // below zero.
  for (size_t i = 0; i + 1 < in.size(); i += 2) out.push_back(static_cast<char16_t>(GetLe(in, i, 2)));
  return out;
}


bool SameNameIgnoringCase(const WString& a, const WString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  }
  return true;
}

bool IsZeroTime(const SysTime& t) { return t == SysTime{}; }

bool IsValidTimeOfDay(const SysTime& t) {
  return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

bool IsValidExtra(const policy::ExtraTimeRecord& r) {
  if (r.extraMinutes < 0 || r.extraMinutes > kMaxLimitMinutes) return false;
  for (const SysTime* t : {&r.extraGrantedAt, &r.extraRunsUntil}) {
    // An all-zero time passes as unset, and each of the two is judged separately.
    if (!IsZeroTime(*t) && !IsValidDateTime(*t)) return false;
  }
  return true;
}

bool IsValidAccount(const policy::AccountRecord& r) {
  if (r.lockMode != policy::kLockShutdown && r.lockMode != policy::kLockInternetOff) return false;
  if (r.weekdayMinutes < 0 || r.weekdayMinutes > kMaxLimitMinutes || r.weekendMinutes < 0 ||
      r.weekendMinutes > kMaxLimitMinutes) {
    return false;
  }
  if (r.computerName.size() > kMaxNameUnits || r.reservedText1.size() > kMaxNameUnits ||
      r.reservedText2.size() > kMaxNameUnits) {
    return false;
  }
  // Only the time of day is checked; the date fields of these windows may hold anything.
  for (const SysTime* t : {&r.weekdayNonUseStart, &r.weekdayNonUseEnd, &r.weekendNonUseStart,
                           &r.weekendNonUseEnd}) {
    if (!IsValidTimeOfDay(*t)) return false;
  }
  return IsValidExtra(r.extraTime);
}

std::string EncodeClockChange(int32_t status, int64_t expected, int64_t actual) {
  std::string out;
  PutLe(&out, static_cast<uint32_t>(status), 4);
  PutLe(&out, static_cast<uint64_t>(expected), 8);
  PutLe(&out, static_cast<uint64_t>(actual), 8);
  return out;
}

// The upper bound of 2^40 also leaves ample room to add or subtract such values in int64_t without
// overflow.
int64_t SaneWall(int64_t seconds) { return std::clamp<int64_t>(seconds, 0, int64_t{1} << 40); }

int64_t Today(Clock* clock) {
  const SysTime now = clock->LocalNow();
  return DayNumber(now.year, now.month, now.day);
}

bool IsWeekdayIn(int64_t layout, int32_t dayOfWeek) {
  return layout == 1 ? dayOfWeek <= 4 : (dayOfWeek >= 1 && dayOfWeek <= 5);
}

}  // namespace vardel::component::engine_detail
