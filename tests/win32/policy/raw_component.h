#pragma once
// A policy component written without the contract header: plain vtables whose slots are filled
// at 7 + the method's position, so the tests prove where the adapter's calls land. Every call is
// logged with its arguments; any method can be made to fail.
#include <windows.h>
#include <oleauto.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/policy/win32/wire_records.h"

namespace vardel::testing {

struct RawComponent {
  // What the calls log and answer.
  std::vector<std::string> log;
  std::map<std::string, HRESULT> failures;
  std::set<std::string> nullInterfaces;  // QueryInterface succeeds with no pointer for these
  LONG refs = 1;
  int queries = 0;
  wire::AccountRecord lastAccount{};
  wire::ExtraTimeRecord lastExtra{};
  SYSTEMTIME lastTime{};
  std::wstring lastName, lastPassword, lastHint;
  // Answers.
  wire::AccountRecord account{};  // strings are made fresh on every GetAccount
  bool accountStrings = true;
  const wchar_t* password = L"secret";  // null: GetPassword answers a null BSTR
  wire::ExtraTimeRecord extra{};
  wire::SessionRecord session{};
  wire::ClockChangeRecord clockChange{};
  wire::ServiceStatusRecord service{};
  VARIANT_BOOL flag = VARIANT_TRUE;
  // BSTRs this object handed out.
  std::vector<BSTR> returned;

  IUnknown* Unknown();  // the object's IUnknown (no AddRef)
  ~RawComponent();
};

}  // namespace vardel::testing
