#pragma once
// Conversions between the programs' records and the wire records. Strings given to the component
// are allocated for one call and freed after it (WireAccount owns them); strings in a record the
// component returns become the caller's and are freed as the record is converted.
#include <windows.h>
#include <oleauto.h>

#include "common/base/status.h"
#include "common/policy/records.h"
#include "common/policy/win32/wire_records.h"

namespace vardel::wire {

// How BSTRs are made (null when the allocation fails) and freed: SysAllocStringLen and
// SysFreeString, replaceable so that tests can count them and make allocation fail.
struct BstrApi {
  BSTR (*allocate)(const OLECHAR* text, UINT length);
  void (*free)(BSTR s);
};
const BstrApi& SystemBstrApi();

SYSTEMTIME ToWire(const SysTime& t);
SysTime FromWire(const SYSTEMTIME& t);
ExtraTimeRecord ToWire(const policy::ExtraTimeRecord& r);
policy::ExtraTimeRecord FromWire(const ExtraTimeRecord& r);

// An AccountRecord on the wire together with the three strings made for it.
class WireAccount {
 public:
  WireAccount() = default;
  WireAccount(const WireAccount&) = delete;
  WireAccount& operator=(const WireAccount&) = delete;
  ~WireAccount();
  // E_OUTOFMEMORY when a string cannot be made (none is left allocated then).
  HResult Assign(const policy::AccountRecord& record, const BstrApi& api);
  const AccountRecord& record() const { return record_; }
  // Hands the record over with its strings, which become the receiver's.
  AccountRecord Release();

 private:
  void FreeStrings();
  AccountRecord record_{};
  void (*free_)(BSTR) = nullptr;
};

// A record passed in by value: its strings are copied and stay the caller's.
policy::AccountRecord CopyAccount(const AccountRecord& record);
// Takes over the strings of a returned record: they are freed here.
policy::AccountRecord TakeAccount(AccountRecord* record, const BstrApi& api);
// A returned BSTR as text (null stays null), freed here.
NullableWString TakeString(BSTR s, const BstrApi& api);

policy::SessionRecord FromWire(const SessionRecord& r);
policy::ClockChangeRecord FromWire(const ClockChangeRecord& r);
policy::ServiceStatusRecord FromWire(const ServiceStatusRecord& r);

}  // namespace vardel::wire
