/*
 * Converts account, session, clock and service records between the program's own types and the
 * wire structs, whose texts are BSTRs. Outgoing accounts go through WireAccount, which owns its
 * three strings until Release hands them over. Incoming ones go through TakeAccount, which frees
 * the strings, or CopyAccount, which leaves them with the caller. Strings are allocated and freed
 * through a BstrApi, so both halves must come from the same one.
 */
#include "common/policy/win32/record_conversion.h"

#include <cstring>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"

namespace vardel::wire {

const BstrApi& SystemBstrApi() {
  static const BstrApi api{[](const OLECHAR* text, UINT length) { return ::SysAllocStringLen(text, length); },
                           [](BSTR s) { vardel::win::Bstr given(s); }};  // freed as it goes
  return api;
}

// A raw byte copy, so SysTime must match SYSTEMTIME's layout and be no smaller than its 16 bytes.
SYSTEMTIME ToWire(const SysTime& t) {
  SYSTEMTIME out;
  std::memcpy(&out, &t, sizeof out);
  return out;
}

SysTime FromWire(const SYSTEMTIME& t) {
  SysTime out;
  std::memcpy(static_cast<void*>(&out), &t, sizeof out);
  return out;
}

ExtraTimeRecord ToWire(const policy::ExtraTimeRecord& r) {
  return ExtraTimeRecord{r.extraMinutes, ToWire(r.extraGrantedAt), ToWire(r.extraRunsUntil)};
}

policy::ExtraTimeRecord FromWire(const ExtraTimeRecord& r) {
  return policy::ExtraTimeRecord{r.extraMinutes, FromWire(r.extraGrantedAt),
                                 FromWire(r.extraRunsUntil)};
}

WireAccount::~WireAccount() { FreeStrings(); }

// Nulls each slot after freeing it, so a second call, or the destructor after a failed Assign,
// frees nothing twice.
void WireAccount::FreeStrings() {
  for (BSTR* s : {&record_.computerName, &record_.reservedText1, &record_.reservedText2}) {
    if (*s) free_(*s);
    *s = nullptr;
  }
}

HResult WireAccount::Assign(const policy::AccountRecord& r, const BstrApi& api) {
  // Must come before free_ is replaced: strings from an earlier Assign have to go back through the
  // function that matches their allocator.
  FreeStrings();
  free_ = api.free;
  AccountRecord w{};
  w.accountId = r.accountId;
  w.lockMode = r.lockMode;
  w.weekdayLimitOn = r.weekdayLimitOn;
  w.weekdayMinutes = r.weekdayMinutes;
  w.weekendLimitOn = r.weekendLimitOn;
  w.weekendMinutes = r.weekendMinutes;
  w.weekdayNonUseOn = r.weekdayNonUseOn;
  w.weekdayNonUseStart = ToWire(r.weekdayNonUseStart);
  w.weekdayNonUseEnd = ToWire(r.weekdayNonUseEnd);
  w.weekendNonUseOn = r.weekendNonUseOn;
  w.weekendNonUseStart = ToWire(r.weekendNonUseStart);
  w.weekendNonUseEnd = ToWire(r.weekendNonUseEnd);
  w.extraTime = ToWire(r.extraTime);
  // Stored with all three string slots null, so a failure partway frees only what was made: if the
  // second allocation fails, the first string is freed and the other slots are skipped.
  record_ = w;
  const WString* texts[] = {&r.computerName, &r.reservedText1, &r.reservedText2};
  BSTR* slots[] = {&record_.computerName, &record_.reservedText1, &record_.reservedText2};
  for (int i = 0; i < 3; ++i) {
    *slots[i] = api.allocate(win::Wide(*texts[i]), static_cast<UINT>(texts[i]->size()));
    if (!*slots[i]) {
      FreeStrings();
      return kEOutOfMemory;
    }
  }
  return kSOk;
}

// A shallow copy: the caller now owns the strings and must free them. Clearing the slots here
// keeps the destructor from freeing them as well.
AccountRecord WireAccount::Release() {
  const AccountRecord out = record_;
  record_.computerName = record_.reservedText1 = record_.reservedText2 = nullptr;
  return out;
}

// Consumes s, which must not be used afterwards. A null BSTR gives nullopt, while a zero-length
// one gives an empty string.
NullableWString TakeString(BSTR s, const BstrApi& api) {
  if (!s) return std::nullopt;
  WString text = win::FromWide(s, ::SysStringLen(s));
  api.free(s);
  return text;
}

policy::AccountRecord CopyAccount(const AccountRecord& w) {
  // Takes the length from the BSTR itself, so embedded nulls survive. Null becomes an empty string
  // here, unlike in TakeString.
  auto text = [](BSTR s) { return s ? win::FromWide(s, ::SysStringLen(s)) : WString(); };
  policy::AccountRecord r;
  r.accountId = w.accountId;
  r.lockMode = w.lockMode;
  r.computerName = text(w.computerName);
  r.reservedText1 = text(w.reservedText1);
  r.reservedText2 = text(w.reservedText2);
  r.weekdayLimitOn = w.weekdayLimitOn;
  r.weekdayMinutes = w.weekdayMinutes;
  r.weekendLimitOn = w.weekendLimitOn;
  r.weekendMinutes = w.weekendMinutes;
  r.weekdayNonUseOn = w.weekdayNonUseOn;
  r.weekdayNonUseStart = FromWire(w.weekdayNonUseStart);
  r.weekdayNonUseEnd = FromWire(w.weekdayNonUseEnd);
  r.weekendNonUseOn = w.weekendNonUseOn;
  r.weekendNonUseStart = FromWire(w.weekendNonUseStart);
  r.weekendNonUseEnd = FromWire(w.weekendNonUseEnd);
  r.extraTime = FromWire(w.extraTime);
  return r;
}

policy::AccountRecord TakeAccount(AccountRecord* w, const BstrApi& api) {
  // The strings are freed whatever happens to the copy.
  win::ScopeExit freeStrings([&] {
    for (BSTR* s : {&w->computerName, &w->reservedText1, &w->reservedText2}) {
      if (*s) api.free(*s);
      *s = nullptr;
    }
  });
  // The returned record is built before the guard's destructor runs, so the strings are still
  // valid while they are copied.
  return CopyAccount(*w);
}

policy::SessionRecord FromWire(const SessionRecord& w) {
  policy::SessionRecord r;
  // The size comes from the wire array, so the destination must be at least that large.
  std::memcpy(r.componentData.data(), w.componentData, sizeof w.componentData);
  r.sessionLastTime = FromWire(w.sessionLastTime);
  return r;
}

policy::ClockChangeRecord FromWire(const ClockChangeRecord& w) {
  policy::ClockChangeRecord r;
  std::memcpy(r.bytes.data(), w.bytes, sizeof w.bytes);
  return r;
}

policy::ServiceStatusRecord FromWire(const ServiceStatusRecord& w) {
  policy::ServiceStatusRecord r;
  r.componentData = w.componentData;
  r.serviceType = w.status.dwServiceType;
  r.currentState = w.status.dwCurrentState;
  r.controlsAccepted = w.status.dwControlsAccepted;
  r.win32ExitCode = w.status.dwWin32ExitCode;
  r.serviceSpecificExitCode = w.status.dwServiceSpecificExitCode;
  r.checkPoint = w.status.dwCheckPoint;
  r.waitHint = w.status.dwWaitHint;
  return r;
}

}  // namespace vardel::wire
