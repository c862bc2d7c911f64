#pragma once
// The policy component's contract: its class id, its six dual interfaces with their methods at
// fixed vtable positions after the seven IUnknown and IDispatch entries, and the records they
// pass. Positions that no program calls hold placeholders, so the positions after them stay
// right; a component answers them E_NOTIMPL.
#include <windows.h>
#include <oaidl.h>

#include "common/policy/win32/wire_records.h"

namespace vardel::contract {

// {BC606F5F-F67C-4D21-9C94-604CD2068092}
constexpr CLSID kClsidPolicyComponent = {
    0xBC606F5F, 0xF67C, 0x4D21, {0x9C, 0x94, 0x60, 0x4C, 0xD2, 0x06, 0x80, 0x92}};
// {3242965A-6E56-4C0A-9CEA-E65286993287}
constexpr IID kIidPolicyAccounts = {
    0x3242965A, 0x6E56, 0x4C0A, {0x9C, 0xEA, 0xE6, 0x52, 0x86, 0x99, 0x32, 0x87}};
// {2E16C620-4FC5-457B-A14A-D10FF9233219}
constexpr IID kIidPolicyCalendar = {
    0x2E16C620, 0x4FC5, 0x457B, {0xA1, 0x4A, 0xD1, 0x0F, 0xF9, 0x23, 0x32, 0x19}};
// {3542CB2C-DDBA-4032-B6DD-3014D6EA8B3B}
constexpr IID kIidPolicyUsage = {
    0x3542CB2C, 0xDDBA, 0x4032, {0xB6, 0xDD, 0x30, 0x14, 0xD6, 0xEA, 0x8B, 0x3B}};
// {8877C9C8-A7B9-484A-AF4B-818C1001F1A1}
constexpr IID kIidPolicyNetwork = {
    0x8877C9C8, 0xA7B9, 0x484A, {0xAF, 0x4B, 0x81, 0x8C, 0x10, 0x01, 0xF1, 0xA1}};
// {FD61B9F9-7E01-437B-9F5F-260481E1A42B}
constexpr IID kIidPolicyPower = {
    0xFD61B9F9, 0x7E01, 0x437B, {0x9F, 0x5F, 0x26, 0x04, 0x81, 0xE1, 0xA4, 0x2B}};
// {CA8DAA9E-8477-473B-BF2D-9AA1CD7099E4}
constexpr IID kIidPolicyService = {
    0xCA8DAA9E, 0x8477, 0x473B, {0xBF, 0x2D, 0x9A, 0xA1, 0xCD, 0x70, 0x99, 0xE4}};

// Beyond the six: the usage history the settings program's history window reads.
// {6DE04CDB-601B-4BC8-85BA-537DEB73EE46}
constexpr IID kIidPolicyHistory = {
    0x6DE04CDB, 0x601B, 0x4BC8, {0x85, 0xBA, 0x53, 0x7D, 0xEB, 0x73, 0xEE, 0x46}};

#define VARDEL_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name
// An unused position: never called by the programs.
#define VARDEL_PLACEHOLDER(position) virtual HRESULT STDMETHODCALLTYPE Unused##position() = 0

struct IPolicyAccounts : public IDispatch {
  VARDEL_METHOD(AddAccount)(wire::AccountRecord record, LONG* accountId) = 0;          // 0
  VARDEL_METHOD(UpdateAccount)(LONG accountId, wire::AccountRecord record) = 0;        // 1
  // Our own calls in positions the programs never used: the password never leaves the
  // component, so the programs ask these instead of GetPassword (which answers E_ACCESSDENIED).
  VARDEL_METHOD(HasPassword)(LONG accountId, VARIANT_BOOL* hasPassword) = 0;            // 2
  VARDEL_METHOD(VerifyPassword)(LONG accountId, BSTR typed, VARIANT_BOOL* matches) = 0; // 3
  VARDEL_METHOD(FindAccount)(BSTR computerName, LONG* accountId) = 0;                  // 4
  VARDEL_METHOD(GetAccount)(LONG accountId, wire::AccountRecord* record) = 0;          // 5
  VARDEL_METHOD(GetPassword)(LONG accountId, BSTR* password) = 0;                      // 6
  VARDEL_METHOD(SetPassword)(LONG accountId, BSTR password) = 0;                       // 7
  VARDEL_METHOD(GetPasswordHint)(LONG accountId, BSTR* hint) = 0;                      // 8
  VARDEL_PLACEHOLDER(9);
  VARDEL_METHOD(GetLockMode)(LONG accountId, LONG* lockMode) = 0;                      // 10
  VARDEL_METHOD(SetPasswordAndHint)(LONG accountId, BSTR password, BSTR hint) = 0;     // 11
  VARDEL_METHOD(GetExtraTime)(LONG accountId, wire::ExtraTimeRecord* record) = 0;      // 12
  VARDEL_METHOD(SetExtraTime)(LONG accountId, wire::ExtraTimeRecord record) = 0;       // 13
};

struct IPolicyCalendar : public IDispatch {
  VARDEL_METHOD(GetWeekLayout)(LONG* weekLayout) = 0;                                  // 0
  VARDEL_METHOD(SetWeekLayout)(LONG weekLayout) = 0;                                   // 1
  VARDEL_PLACEHOLDER(2);
  VARDEL_METHOD(IsWeekday)(LONG day, VARIANT_BOOL* answer) = 0;                        // 3
  VARDEL_PLACEHOLDER(4);
  VARDEL_METHOD(FollowsWeekday)(LONG day, VARIANT_BOOL* answer) = 0;                   // 5
  VARDEL_METHOD(FollowsWeekend)(LONG day, VARIANT_BOOL* answer) = 0;                   // 6
};

struct IPolicyUsage : public IDispatch {
  VARDEL_METHOD(BeginSession)(LONG accountId, SYSTEMTIME now, LONG* sessionId) = 0;    // 0
  VARDEL_PLACEHOLDER(1);
  VARDEL_METHOD(SetSessionMinutes)(LONG sessionId, LONG minutes) = 0;                  // 2
  VARDEL_PLACEHOLDER(3);
  VARDEL_PLACEHOLDER(4);
  VARDEL_METHOD(PrepareUsage)(LONG accountId, LONG days) = 0;                          // 5
  VARDEL_PLACEHOLDER(6);
  VARDEL_METHOD(GetUsedMinutesToday)(LONG accountId, LONG* minutes) = 0;               // 7
  VARDEL_METHOD(GetSessionInfo)(LONG sessionId, wire::SessionRecord* record) = 0;      // 8
  VARDEL_METHOD(UpdateSession)(LONG sessionId, SYSTEMTIME now) = 0;                    // 9
  VARDEL_METHOD(EndSession)(LONG sessionId, SYSTEMTIME now) = 0;                       // 10
  VARDEL_METHOD(GetExtraMinutesLeft)(LONG accountId, LONG* minutes) = 0;               // 11
  VARDEL_METHOD(GetClockStatus)(LONG* status) = 0;                                     // 12
  VARDEL_METHOD(AcceptClockChange)(LONG accountId) = 0;                                // 13
  VARDEL_METHOD(GetClockChange)(LONG accountId, wire::ClockChangeRecord* record) = 0;  // 14
};

struct IPolicyNetwork : public IDispatch {
  VARDEL_METHOD(EnableInternet)() = 0;                                                 // 0
  VARDEL_METHOD(DisableInternet)() = 0;                                                // 1
  VARDEL_METHOD(IsInternetEnabled)(VARIANT_BOOL* enabled) = 0;                         // 2
};

struct IPolicyPower : public IDispatch {
  VARDEL_PLACEHOLDER(0);
  VARDEL_METHOD(ShutdownComputer)() = 0;                                               // 1
};

struct IPolicyService : public IDispatch {
  VARDEL_METHOD(StartPolicyService)() = 0;                                             // 0
  VARDEL_METHOD(StopPolicyService)() = 0;                                              // 1
  VARDEL_METHOD(GetPolicyServiceStatus)(wire::ServiceStatusRecord* status) = 0;        // 2
};

// A plain IUnknown interface (no IDispatch). GetUsageHistory fills dayRecords[0..days) with
// the days up to today, oldest first, and up to sessionCapacity of today's sessions, and sets
// *sessionCount to how many sessions there are (more than the capacity: ask again with room).
// Writes nothing on failure.
struct IPolicyHistory : public IUnknown {
  VARDEL_METHOD(GetUsageHistory)(LONG accountId, LONG days, wire::UsageDay* dayRecords,
                                 LONG sessionCapacity, wire::SessionSpan* sessions,
                                 LONG* sessionCount) = 0;
};

#undef VARDEL_METHOD
#undef VARDEL_PLACEHOLDER

// The interface id of each interface, for QueryInterface.
template <typename I> constexpr const IID& IidOf();
template <> constexpr const IID& IidOf<IPolicyAccounts>() { return kIidPolicyAccounts; }
template <> constexpr const IID& IidOf<IPolicyCalendar>() { return kIidPolicyCalendar; }
template <> constexpr const IID& IidOf<IPolicyUsage>() { return kIidPolicyUsage; }
template <> constexpr const IID& IidOf<IPolicyNetwork>() { return kIidPolicyNetwork; }
template <> constexpr const IID& IidOf<IPolicyPower>() { return kIidPolicyPower; }
template <> constexpr const IID& IidOf<IPolicyService>() { return kIidPolicyService; }
template <> constexpr const IID& IidOf<IPolicyHistory>() { return kIidPolicyHistory; }

// Vtable slot of an interface's own method at a position: after IUnknown (3) and IDispatch (4).
constexpr int kFirstOwnSlot = 7;

}  // namespace vardel::contract
