/*
 * Turns the values of the policy calls into bytes and back, and checks the header of a request.
 * Each Put writes the fields of its type in a fixed order and the Get for that type reads them in
 * the same order; nothing in the message names a field, so the two must change together. A fault
 * stays with the reader: after the first one, numbers read as 0 and texts as empty, so a Get can
 * run on and its caller need only look at the reader's state afterwards.
 */
#include "component/broker_wire.h"

#include <algorithm>

namespace vardel::component::broker {

// The names stand in the order of the method numbers, which start at 1: method 1 takes index 0,
// "AddAccount". The assertion checks the count but not the order, so a new name must go in at the
// place of its number.
const char* MethodName(Method method) {
  static const char* const kNames[] = {
      "AddAccount",        "UpdateAccount",       "FindAccount",         "GetAccount",
      "GetPassword",       "SetPassword",         "GetPasswordHint",     "GetLockMode",
      "SetPasswordAndHint", "GetExtraTime",       "SetExtraTime",        "GetWeekLayout",
      "SetWeekLayout",     "IsWeekday",           "FollowsWeekday",      "FollowsWeekend",
      "BeginSession",      "SetSessionMinutes",   "PrepareUsage",        "GetUsedMinutesToday",
      "GetSessionInfo",    "UpdateSession",       "EndSession",          "GetExtraMinutesLeft",
      "GetClockStatus",    "AcceptClockChange",   "GetClockChange",      "EnableInternet",
      "DisableInternet",   "IsInternetEnabled",   "ShutdownComputer",    "StartPolicyService",
      "StopPolicyService", "GetPolicyServiceStatus", "HasPassword",      "VerifyPassword",
      "GetUsageHistory",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kLastMethod, "a name for every method");
  const auto id = static_cast<uint16_t>(method);
  return id >= kFirstMethod && id <= kLastMethod ? kNames[id - 1] : "unknown";
}

// The count is in UTF-16 units, not bytes: a text of two units takes 4 + 2 * 2 = 8 bytes.
void WireWriter::Text(const WString& text) {
  U32(static_cast<uint32_t>(text.size()));
  for (char16_t unit : text) U16(unit);
}

uint64_t WireReader::Le(int n) {
  // Compares n with the bytes left instead of adding it to the position, so the sum cannot
  // overflow. A short read consumes nothing and fails the reader for good.
  if (!ok_ || !in_ || in_->size() - pos_ < static_cast<size_t>(n)) {
    ok_ = false;
    return 0;
  }
  uint64_t v = 0;
  // The lowest byte comes first: 0x34 then 0x12 gives 0x1234. The cast to uint8_t matters because
  // char may be signed, and a byte from 0x80 up would otherwise spread ones over the higher bits.
  for (int i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>((*in_)[pos_ + i])} << (8 * i);
  pos_ += n;
  return v;
}

// Only 0 and 1 are flags; a byte of 2 fails the whole message instead of passing for true.
bool WireReader::Flag() {
  const uint64_t v = Le(1);
  if (v > 1) ok_ = false;
  return ok_ && v == 1;
}

// The bytes left are halved, rather than the count doubled, so a huge count cannot wrap around.
// With 7 bytes left there is room for 3 units, and a count of 4 fails.
WString WireReader::Text() {
  const uint32_t units = U32();
  // Checked before anything is allocated: a count the message cannot hold is a fault.
  if (!ok_ || units > kMaxTextUnits || (in_->size() - pos_) / 2 < units) {
    ok_ = false;
    return {};
  }
  WString text(units, u'\0');
  for (auto& unit : text) unit = U16();
  return text;
}

void Put(WireWriter& w, int32_t v) { w.I32(v); }
void Put(WireWriter& w, bool v) { w.Flag(v); }
void Put(WireWriter& w, const WString& v) { w.Text(v); }
// The flag keeps null apart from empty: null is a single 0 byte, an empty text is a 1 followed by
// a count of 0, five bytes in all.
void Put(WireWriter& w, const NullableWString& v) {
  w.Flag(v.has_value());
  if (v) w.Text(*v);
}
// Eight 16-bit fields, 16 bytes, in the field order of the Windows SYSTEMTIME, with the day of the
// week before the day.
void Put(WireWriter& w, const SysTime& v) {
  for (uint16_t f : {v.year, v.month, v.dayOfWeek, v.day, v.hour, v.minute, v.second,
                     v.milliseconds}) {
    w.U16(f);
  }
}
void Put(WireWriter& w, const policy::ExtraTimeRecord& v) {
  w.I32(v.extraMinutes);
  Put(w, v.extraGrantedAt);
  Put(w, v.extraRunsUntil);
}
void Put(WireWriter& w, const policy::AccountRecord& v) {
  w.I32(v.accountId);
  w.I32(v.lockMode);
  w.Text(v.computerName);
  w.Text(v.reservedText1);
  w.Text(v.reservedText2);
  // Sent as 16 bits and not as a flag, so the value is not reduced to 0 or 1 on the way.
  w.U16(static_cast<uint16_t>(v.weekdayLimitOn));
  w.I32(v.weekdayMinutes);
  w.U16(static_cast<uint16_t>(v.weekendLimitOn));
  w.I32(v.weekendMinutes);
  w.U16(static_cast<uint16_t>(v.weekdayNonUseOn));
  Put(w, v.weekdayNonUseStart);
  Put(w, v.weekdayNonUseEnd);
  w.U16(static_cast<uint16_t>(v.weekendNonUseOn));
  Put(w, v.weekendNonUseStart);
  Put(w, v.weekendNonUseEnd);
  Put(w, v.extraTime);
}
void Put(WireWriter& w, const policy::SessionRecord& v) {
  // No length is sent, so the size of the array is part of the format and must be the same on both
  // sides.
  for (uint8_t b : v.componentData) w.U8(b);
  Put(w, v.sessionLastTime);
}
void Put(WireWriter& w, const policy::ClockChangeRecord& v) {
  for (uint8_t b : v.bytes) w.U8(b);
}
void Put(WireWriter& w, const policy::ServiceStatusRecord& v) {
  for (uint32_t f : {v.componentData, v.serviceType, v.currentState, v.controlsAccepted,
                     v.win32ExitCode, v.serviceSpecificExitCode, v.checkPoint, v.waitHint}) {
    w.U32(f);
  }
}

// Days: a count, then for each the day number, the minutes used, the allowance's kind (0 not
// known, 1 no limit, 2 a limit), its minutes, the extra minutes granted and the clock flag.
// Sessions: a count, then for each its start, its last time, its minutes and the running flag.
void Put(WireWriter& w, const policy::UsageHistory& v) {
  // Caps the list at what Get accepts, since a longer one would make the whole reply fail. Days
  // past the cap are dropped from the end.
  const size_t days = std::min<size_t>(v.days.size(), kMaxHistoryDays);
  w.U32(static_cast<uint32_t>(days));
  for (size_t i = 0; i < days; ++i) {
    const policy::DayUsage& d = v.days[i];
    w.I32(static_cast<int32_t>(d.day));
    w.I32(d.minutesUsed);
    w.U8(static_cast<uint8_t>(d.allowance));
    w.I32(d.allowanceMinutes);
    w.I32(d.extraMinutesGranted);
    w.Flag(d.clockChanged);
  }
  const size_t sessions = std::min<size_t>(v.todaysSessions.size(), kMaxHistorySessions);
  w.U32(static_cast<uint32_t>(sessions));
  // Here the cap keeps the end of the list: with 5 sessions and room for 3, the loop starts at
  // index 2.
  for (size_t i = v.todaysSessions.size() - sessions; i < v.todaysSessions.size(); ++i) {
    const policy::SessionSpan& s = v.todaysSessions[i];
    Put(w, s.began);
    Put(w, s.last);
    w.I32(s.minutes);
    w.Flag(s.running);
  }
}

void Get(WireReader& r, int32_t* v) { *v = r.I32(); }
void Get(WireReader& r, bool* v) { *v = r.Flag(); }
void Get(WireReader& r, WString* v) { *v = r.Text(); }
void Get(WireReader& r, NullableWString* v) {
  if (r.Flag()) {
    *v = r.Text();
  } else {
    v->reset();
  }
}
void Get(WireReader& r, SysTime* v) {
  for (uint16_t* f : {&v->year, &v->month, &v->dayOfWeek, &v->day, &v->hour, &v->minute,
                      &v->second, &v->milliseconds}) {
    *f = r.U16();
  }
}
void Get(WireReader& r, policy::ExtraTimeRecord* v) {
  v->extraMinutes = r.I32();
  Get(r, &v->extraGrantedAt);
  Get(r, &v->extraRunsUntil);
}
void Get(WireReader& r, policy::AccountRecord* v) {
  v->accountId = r.I32();
  v->lockMode = r.I32();
  v->computerName = r.Text();
  v->reservedText1 = r.Text();
  v->reservedText2 = r.Text();
  v->weekdayLimitOn = static_cast<VBool>(r.U16());
  v->weekdayMinutes = r.I32();
  v->weekendLimitOn = static_cast<VBool>(r.U16());
  v->weekendMinutes = r.I32();
  v->weekdayNonUseOn = static_cast<VBool>(r.U16());
  Get(r, &v->weekdayNonUseStart);
  Get(r, &v->weekdayNonUseEnd);
  v->weekendNonUseOn = static_cast<VBool>(r.U16());
  Get(r, &v->weekendNonUseStart);
  Get(r, &v->weekendNonUseEnd);
  Get(r, &v->extraTime);
}
void Get(WireReader& r, policy::SessionRecord* v) {
  for (auto& b : v->componentData) b = r.U8();
  Get(r, &v->sessionLastTime);
}
void Get(WireReader& r, policy::ClockChangeRecord* v) {
  for (auto& b : v->bytes) b = r.U8();
}
void Get(WireReader& r, policy::UsageHistory* v) {
  *v = {};
  const uint32_t days = r.U32();
  // Checked before the loop, so a false count cannot make the list grow past the cap.
  if (days > kMaxHistoryDays) {
    r.Fail();
    return;
  }
  for (uint32_t i = 0; i < days && r.ok(); ++i) {
    policy::DayUsage d;
    d.day = r.I32();
    d.minutesUsed = r.I32();
    const uint8_t allowance = r.U8();
    // Checked because the cast below would accept any byte. The entry is still added, but the
    // failed reader ends the loop.
    if (allowance > 2) r.Fail();
    d.allowance = static_cast<policy::DayUsage::Allowance>(allowance);
    d.allowanceMinutes = r.I32();
    d.extraMinutesGranted = r.I32();
    d.clockChanged = r.Flag();
    v->days.push_back(d);
  }
  // If a day failed to read, this count comes back as 0 and the session loop does not run.
  const uint32_t sessions = r.U32();
  if (sessions > kMaxHistorySessions) {
    r.Fail();
    return;
  }
  for (uint32_t i = 0; i < sessions && r.ok(); ++i) {
    policy::SessionSpan s;
    Get(r, &s.began);
    Get(r, &s.last);
    s.minutes = r.I32();
    s.running = r.Flag();
    v->todaysSessions.push_back(s);
  }
}
void Get(WireReader& r, policy::ServiceStatusRecord* v) {
  for (uint32_t* f : {&v->componentData, &v->serviceType, &v->currentState, &v->controlsAccepted,
                      &v->win32ExitCode, &v->serviceSpecificExitCode, &v->checkPoint,
                      &v->waitHint}) {
    *f = r.U32();
  }
}

// Writes 4 + 2 + 2 = 8 bytes; ReadRequestHeader reads the same three fields and starts the body at
// kHeaderBytes, so a change here touches both.
void PutHeader(WireWriter& w, uint16_t method) {
  w.U32(kWireMagic);
  w.U16(kWireVersion);
  w.U16(method);
}

// The outputs method and body are set only on success, and rawMethod stays 0 until the version has
// matched. The body reader points into the message, so the message must stay alive while the body
// is read.
HResult ReadRequestHeader(const std::string& message, Method* method, uint16_t* rawMethod,
                          WireReader* body) {
  *rawMethod = 0;
  if (message.size() > kMaxMessageBytes) return kEWireTooLarge;
  WireReader r(&message, 0);
  const uint32_t magic = r.U32();
  const uint16_t version = r.U16();
  const uint16_t id = r.U16();
  // A message shorter than the header is caught here as malformed, before its zero-filled version
  // could be taken for a version mismatch.
  if (!r.ok() || magic != kWireMagic) return kEWireMalformed;
  if (version != kWireVersion) return kEWireVersion;
  *rawMethod = id;
  if (id < kFirstMethod || id > kLastMethod) return kEWireUnknownMethod;
  *method = static_cast<Method>(id);
  *body = WireReader(&message, kHeaderBytes);
  return kSOk;
}

}  // namespace vardel::component::broker
