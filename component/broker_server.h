#pragma once
// The policy service's side of the channel: each connection runs an engine of its own on the
// service's store and answers one reply per request (component/broker_wire.h), after asking one
// table who may make the call (AccessOf). The transport (a named pipe, the caller's token and
// process) is the host's: it makes a Caller per connection and carries the bytes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/policy/policy_component.h"
#include "component/broker_wire.h"
#include "component/seams.h"

namespace vardel::component::broker {

enum class CallerKind { kSystem, kElevatedAdministrator, kInteractiveUser };

// Who is on the other end of a connection, as the transport learnt it.
struct Caller {
  CallerKind kind = CallerKind::kInteractiveUser;
  uint32_t windowsSession = 0;
  uint32_t processId = 0;
  WString imagePath;
};

// Who may make a call.
enum class Access {
  // Any caller: reading settings, usage, grants and clock state; checking the password; the
  // calls a rule of their own judges (Internet on: the service core's rule) or that only
  // restrict (Internet off).
  kAnyCaller,
  // Any caller, but a session id is bound to the Windows session that began it: another Windows
  // session's caller cannot report, rewrite or end it. The store's rules cap what is reported.
  kSessionReport,
  // An elevated administrator, SYSTEM, or a caller that proved the password on the same
  // connection within kPasswordProofSeconds.
  kSettingsWrite,
  // As kSettingsWrite, or the start of the stored pending grant exactly as the runtime makes it
  // (StartsStoredGrant).
  kGrantStart,
  // As kSettingsWrite, or the runtime's claim of account 1 for this computer
  // (PolicyClient::ClaimAccountOne): only the computer's name (and the reserved texts) change,
  // to this computer's name.
  kAccountClaim,
  // An elevated administrator, SYSTEM, or anyone while a Shutdown lock is due now for this
  // computer's account.
  kShutdown,
  // An elevated administrator or SYSTEM.
  kAdministrator,
  // Nobody.
  kRefused,
};
Access AccessOf(Method method);

constexpr int64_t kPasswordProofSeconds = 5 * 60;

// Whether `asked` only starts the stored pending grant as the runtime's tracker starts it
// (runtime/usage_tracker.cpp): the same grant time; a fixed grant for its minutes from now, a
// larger one for the rest of today.
bool StartsStoredGrant(const policy::ExtraTimeRecord& stored,
                       const policy::ExtraTimeRecord& asked, Clock& clock);
// Whether `asked` only gives account 1 this computer's name, as the runtime's claim does.
bool ClaimsAccountOne(int32_t accountId, const policy::AccountRecord& stored,
                      const policy::AccountRecord& asked, const WString& computerName);

struct BrokerServerPorts {
  policy::ComponentFactory* factory = nullptr;  // one engine per connection
  Clock* clock = nullptr;                       // the grant check and the shutdown rule
  ClockSense* clockSense = nullptr;             // the monotonic clock: a proof's age
  Machine* machine = nullptr;                   // this computer's name: its account
};

class BrokerServer;

// One caller's connection. Used on one thread at a time.
class BrokerConnection {
 public:
  // The reply to one request; every fault (malformed, refused, failed) is a status in it.
  std::string Handle(const std::string& request);
  const Caller& caller() const { return caller_; }

 private:
  friend class BrokerServer;
  BrokerConnection(BrokerServer* server, const Caller& caller,
                   std::unique_ptr<policy::PolicyComponent> engine)
      : server_(server), caller_(caller), engine_(std::move(engine)) {}

  std::string Dispatch(Method method, WireReader& body);
  HResult Gate(Access access);
  bool MayWriteSettings();
  bool IsAdministrator() const;
  bool ShutdownIsDue();
  HResult CheckSession(int32_t sessionId);
  HResult StartGrantOnly(int32_t accountId, const policy::ExtraTimeRecord& asked);
  HResult ClaimOnly(int32_t accountId, const policy::AccountRecord& asked);

  BrokerServer* server_;
  Caller caller_;
  std::unique_ptr<policy::PolicyComponent> engine_;
  std::optional<int64_t> provedAtMs_;  // monotonic time of the last VerifyPassword that matched
};

class BrokerServer {
 public:
  explicit BrokerServer(const BrokerServerPorts& ports) : ports_(ports) {}
  // A connection with an engine of its own (the factory's failure answered otherwise).
  HResult Connect(const Caller& caller, std::unique_ptr<BrokerConnection>* connection);

 private:
  friend class BrokerConnection;
  // The Windows session a usage session belongs to. A session id the service has not seen
  // (begun before the service last started) is bound to the first session that reports it.
  HResult BindOrCheckSession(int32_t sessionId, uint32_t windowsSession, bool begin);

  BrokerServerPorts ports_;
  std::mutex mutex_;  // connections run on threads of their own
  std::map<int32_t, uint32_t> sessions_;
};

}  // namespace vardel::component::broker
