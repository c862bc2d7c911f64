#pragma once
// The policy service's channel messages: one request and one reply per PolicyComponent call.
//
//   request  = header, the call's inputs
//   reply    = header, status (int32), the call's outputs only when the status succeeded
//   header   = magic "VDPB" (4 bytes), version (uint16), method id (uint16)
//
// Integers little-endian; a flag one byte, 0 or 1; a text a uint32 count of UTF-16 units and
// the units; a nullable text a flag (1 = present) before the text; a SYSTEMTIME its eight
// uint16; records field by field in their declaration order. A message is whole or refused:
// a short, long, oversized or otherwise malformed one, another version or an unknown method
// is answered with a status of its own below, never read in part.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "common/base/status.h"
#include "common/policy/records.h"

namespace vardel::component::broker {

constexpr uint32_t kWireMagic = 0x42504456u;  // "VDPB" as little-endian bytes
constexpr uint16_t kWireVersion = 1;
constexpr size_t kHeaderBytes = 8;
// Far above the largest real message (an account record, a 1,024-unit hint).
constexpr size_t kMaxMessageBytes = 64 * 1024;
// Longer than any text the engine takes (names 260, passwords 256, hints 1,024 units).
constexpr uint32_t kMaxTextUnits = 4096;

// A message that is not whole: too short, bytes left over, a flag other than 0 or 1, a text
// longer than kMaxTextUnits, a wrong magic (ERROR_INVALID_DATA).
constexpr HResult kEWireMalformed = HResultFromWin32(Win32Error{13});
// A message larger than kMaxMessageBytes (ERROR_BUFFER_OVERFLOW).
constexpr HResult kEWireTooLarge = HResultFromWin32(Win32Error{111});
// A header of another version (RPC_E_VERSION_MISMATCH).
constexpr HResult kEWireVersion = static_cast<HResult>(0x80010110u);
// A method id this version does not have (ERROR_INVALID_FUNCTION).
constexpr HResult kEWireUnknownMethod = HResultFromWin32(Win32Error{1});
// The channel to the service failed or is gone: every call through it answers this and writes
// no output (ERROR_PIPE_NOT_CONNECTED).
constexpr HResult kEBrokerDisconnected = HResultFromWin32(Win32Error{233});

// The calls on the channel, numbered for the wire: never renumber, only add. KeepCalendar and
// KeepService are answered by the client itself.
enum class Method : uint16_t {
  kAddAccount = 1,
  kUpdateAccount,
  kFindAccount,
  kGetAccount,
  kGetPassword,
  kSetPassword,
  kGetPasswordHint,
  kGetLockMode,
  kSetPasswordAndHint,
  kGetExtraTime,
  kSetExtraTime,
  kGetWeekLayout,
  kSetWeekLayout,
  kIsWeekday,
  kFollowsWeekday,
  kFollowsWeekend,
  kBeginSession,
  kSetSessionMinutes,
  kPrepareUsage,
  kGetUsedMinutesToday,
  kGetSessionInfo,
  kUpdateSession,
  kEndSession,
  kGetExtraMinutesLeft,
  kGetClockStatus,
  kAcceptClockChange,
  kGetClockChange,
  kEnableInternet,
  kDisableInternet,
  kIsInternetEnabled,
  kShutdownComputer,
  kStartPolicyService,
  kStopPolicyService,
  kGetPolicyServiceStatus,
  kHasPassword,
  kVerifyPassword,
  kGetUsageHistory,
};
constexpr uint16_t kFirstMethod = 1;
constexpr uint16_t kLastMethod = static_cast<uint16_t>(Method::kGetUsageHistory);
// A usage history carries at most this many days (the engine answers up to 366) and today's
// newest this many sessions, so that its reply stays within kMaxMessageBytes.
constexpr uint32_t kMaxHistoryDays = 366;
constexpr uint32_t kMaxHistorySessions = 1000;
const char* MethodName(Method method);

class WireWriter {
 public:
  void U8(uint8_t v) { Le(v, 1); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void I32(int32_t v) { Le(static_cast<uint32_t>(v), 4); }
  void Flag(bool v) { out_.push_back(v ? 1 : 0); }
  void Text(const WString& text);
  std::string& bytes() { return out_; }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

// Reads a message front to back; the first fault sticks (ok() false) and every later read
// answers zeros.
class WireReader {
 public:
  WireReader() = default;
  WireReader(const std::string* in, size_t offset) : in_(in), pos_(offset) {}
  uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Flag();
  WString Text();
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }  // a value out of its range: the message is malformed
  bool AtEnd() const { return ok_ && in_ && pos_ == in_->size(); }

 private:
  uint64_t Le(int n);
  const std::string* in_ = nullptr;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The values that travel: one Put and one Get per type.
void Put(WireWriter& w, int32_t v);
void Put(WireWriter& w, bool v);
void Put(WireWriter& w, const WString& v);
void Put(WireWriter& w, const NullableWString& v);
void Put(WireWriter& w, const SysTime& v);
void Put(WireWriter& w, const policy::AccountRecord& v);
void Put(WireWriter& w, const policy::ExtraTimeRecord& v);
void Put(WireWriter& w, const policy::SessionRecord& v);
void Put(WireWriter& w, const policy::ClockChangeRecord& v);
void Put(WireWriter& w, const policy::ServiceStatusRecord& v);
void Put(WireWriter& w, const policy::UsageHistory& v);
void Get(WireReader& r, int32_t* v);
void Get(WireReader& r, bool* v);
void Get(WireReader& r, WString* v);
void Get(WireReader& r, NullableWString* v);
void Get(WireReader& r, SysTime* v);
void Get(WireReader& r, policy::AccountRecord* v);
void Get(WireReader& r, policy::ExtraTimeRecord* v);
void Get(WireReader& r, policy::SessionRecord* v);
void Get(WireReader& r, policy::ClockChangeRecord* v);
void Get(WireReader& r, policy::ServiceStatusRecord* v);
void Get(WireReader& r, policy::UsageHistory* v);

void PutHeader(WireWriter& w, uint16_t method);

template <typename... T>
std::string EncodeRequest(Method method, const T&... inputs) {
  WireWriter w;
  PutHeader(w, static_cast<uint16_t>(method));
  (Put(w, inputs), ...);
  return std::move(w.bytes());
}

// A reply: the status, and the outputs only when it succeeded. `method` is echoed as the request
// had it (0 when the request had no readable header).
template <typename... T>
std::string EncodeReply(uint16_t method, HResult status, const T&... outputs) {
  WireWriter w;
  PutHeader(w, method);
  w.I32(status);
  if (Succeeded(status)) (Put(w, outputs), ...);
  return std::move(w.bytes());
}

// Checks a message's size and header. On success `method` is a known id and `body` reads what
// follows the header; otherwise the status says why, and `rawMethod` is the id as sent (0 when
// there was none), for the reply.
HResult ReadRequestHeader(const std::string& message, Method* method, uint16_t* rawMethod,
                          WireReader* body);

// Reads every value and requires the message to end there.
template <typename... T>
bool ReadAll(WireReader& r, T*... values) {
  (Get(r, values), ...);
  return r.AtEnd();
}

// Reads a reply to `method`: its status when that failed, else the outputs, written only when
// the whole reply was read.
template <typename... T>
HResult DecodeReply(const std::string& reply, Method method, T*... outputs) {
  if (reply.size() > kMaxMessageBytes) return kEWireTooLarge;
  WireReader r(&reply, 0);
  const uint32_t magic = r.U32();
  const uint16_t version = r.U16();
  const uint16_t echoed = r.U16();
  const HResult status = r.I32();
  if (!r.ok() || magic != kWireMagic) return kEWireMalformed;
  if (version != kWireVersion) return kEWireVersion;
  if (echoed != static_cast<uint16_t>(method)) return kEWireMalformed;
  if (Failed(status)) return r.AtEnd() ? status : kEWireMalformed;
  std::tuple<T...> read;
  const bool whole = std::apply([&r](auto&... v) { return ReadAll(r, &v...); }, read);
  if (!whole) return kEWireMalformed;
  std::apply([&](auto&... v) { ((*outputs = std::move(v)), ...); }, read);
  return status;
}

}  // namespace vardel::component::broker
