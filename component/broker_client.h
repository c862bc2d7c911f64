#pragma once
// The component as a client of the policy service: every PolicyComponent call becomes one
// request on a channel to the service and its reply (component/broker_wire.h). When the channel
// fails, every call answers kEBrokerDisconnected and writes no output; nothing is reported as
// done that the service did not answer as done.
#include <cstdint>
#include <optional>
#include <string>

#include "common/base/clock.h"
#include "common/policy/policy_component.h"
#include "component/broker_wire.h"
#include "component/seams.h"

namespace vardel::component::broker {

// One request out, its reply back (a message-mode named pipe on Windows; memory in tests).
class BrokerChannel {
 public:
  virtual ~BrokerChannel() = default;
  virtual HResult Transact(const std::string& request, std::string* reply) = 0;
};

class BrokerClient : public policy::PolicyComponent {
 public:
  // The channel outlives the client.
  explicit BrokerClient(BrokerChannel* channel) : channel_(channel) {}

  // The clock check answered here while nothing moved (the runtime asks every second; a round
  // trip costs many times the check itself): after an answer of 0 from the service, the next
  // calls answer 0 without one while the wall clock keeps pace with the monotonic clock
  // (within kClockToleranceSeconds since that answer), the zone is the same, and the answer is
  // younger than kClockRecheckSeconds. Anything else asks the service, whose engine judges
  // (also the drift these checks let pass, at the latest at the recheck) and records. Both
  // outlive the client.
  static constexpr int64_t kClockRecheckSeconds = 60;
  void WatchClock(Clock* clock, ClockSense* sense) {
    clock_ = clock;
    sense_ = sense;
  }

  // The service keeps no per-interface state: these are answered here.
  HResult KeepCalendar() override { return kSOk; }
  HResult KeepService() override { return kSOk; }
  HResult AddAccount(const policy::AccountRecord& record, int32_t* accountId) override;
  HResult UpdateAccount(int32_t accountId, const policy::AccountRecord& record) override;
  HResult FindAccount(const WString& computerName, int32_t* accountId) override;
  HResult GetAccount(int32_t accountId, policy::AccountRecord* record) override;
  HResult GetPassword(int32_t accountId, NullableWString* password) override;
  HResult HasPassword(int32_t accountId, bool* hasPassword) override;
  HResult VerifyPassword(int32_t accountId, const WString& typed, bool* matches) override;
  HResult GetUsageHistory(int32_t accountId, int32_t days, policy::UsageHistory* history) override;
  HResult SetPassword(int32_t accountId, const WString& password) override;
  HResult GetPasswordHint(int32_t accountId, NullableWString* hint) override;
  HResult GetLockMode(int32_t accountId, int32_t* lockMode) override;
  HResult SetPasswordAndHint(int32_t accountId, const WString& password,
                             const WString& hint) override;
  HResult GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) override;
  HResult SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) override;
  HResult GetWeekLayout(int32_t* weekLayout) override;
  HResult SetWeekLayout(int32_t weekLayout) override;
  HResult IsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekend(int32_t day, bool* answer) override;
  HResult BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) override;
  HResult SetSessionMinutes(int32_t sessionId, int32_t minutes) override;
  HResult PrepareUsage(int32_t accountId, int32_t days) override;
  HResult GetUsedMinutesToday(int32_t accountId, int32_t* minutes) override;
  HResult GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) override;
  HResult UpdateSession(int32_t sessionId, const SysTime& now) override;
  HResult EndSession(int32_t sessionId, const SysTime& now) override;
  HResult GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) override;
  HResult GetClockStatus(int32_t* status) override;
  HResult AcceptClockChange(int32_t accountId) override;
  HResult GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) override;
  HResult EnableInternet() override;
  HResult DisableInternet() override;
  HResult IsInternetEnabled(bool* enabled) override;
  HResult ShutdownComputer() override;
  HResult StartPolicyService() override;
  HResult StopPolicyService() override;
  HResult GetPolicyServiceStatus(policy::ServiceStatusRecord* status) override;

  // Makes one call: the request of the inputs, the reply into the outputs (E_INVALIDARG for a
  // null output, as the engine answers it, without a request).
  template <typename... Out, typename... In>
  HResult Call(Method method, const std::tuple<In...>& inputs, Out*... outputs) {
    if (((outputs == nullptr) || ...)) return kEInvalidArg;
    const std::string request = std::apply(
        [method](const auto&... v) { return EncodeRequest(method, v...); }, inputs);
    std::string reply;
    if (!channel_ || Failed(channel_->Transact(request, &reply))) return kEBrokerDisconnected;
    return DecodeReply(reply, method, outputs...);
  }

 private:
  // The wall clock, the monotonic clock and the zone when the service last answered 0.
  struct ClockMark {
    int64_t wall = 0;
    int64_t monotonicMs = 0;
    TimeZoneState zone;
  };
  bool ClockQuietSince(const ClockMark& mark);

  BrokerChannel* channel_;
  Clock* clock_ = nullptr;
  ClockSense* sense_ = nullptr;
  std::optional<ClockMark> quietMark_;
};

}  // namespace vardel::component::broker
