#pragma once
// The policy service's broker pipe: the component in every program reaches the store only
// through it (component/broker_wire.h for its messages, component/broker_server.h for who may
// do what). Message mode, local clients only, one request and its reply at a time.
//
// The service (BrokerPipeServer) makes the first instance with FILE_FLAG_FIRST_PIPE_INSTANCE,
// so it never joins a pipe someone else made under the name, and learns each caller from the
// pipe: the process id, its Windows session and image, and its token by impersonation at
// identification level (SYSTEM, an elevated administrator -- a token in which Administrators
// is enabled, so not the filtered token of an unelevated administrator -- or anyone else as an
// interactive user). The client (BrokerPipeChannel) connects at identification level, so the
// service can read its token but never act as it, and talks only to a pipe whose server
// process is the running policy service's: a pipe a user made under the name while the service
// was stopped is not answered.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base/win32/raii.h"
#include "component/broker_client.h"
#include "component/broker_server.h"

namespace vardel::component::win {

constexpr wchar_t kBrokerPipeName[] = L"\\\\.\\pipe\\VardelPolicyBroker";

// The caller on the other end of a connected pipe instance, as the pipe and the caller's
// token tell. Anything that cannot be learnt leaves the least: an interactive user.
broker::Caller IdentifyPipeClient(HANDLE pipe);

class BrokerPipeServer {
 public:
  // At most this many connections at once; further clients wait (WaitNamedPipe) for a free one.
  static constexpr int kMaxConnections = 32;
  // A hook that may change what IdentifyPipeClient learnt (the test build's identity seam).
  using CallerFilter = std::function<void(broker::Caller*)>;

  BrokerPipeServer(broker::BrokerServer* server, std::wstring name, CallerFilter filter = {});
  ~BrokerPipeServer();  // Stop()
  BrokerPipeServer(const BrokerPipeServer&) = delete;
  BrokerPipeServer& operator=(const BrokerPipeServer&) = delete;

  // Makes the first instance and starts listening; false when the name is taken (the pipe
  // exists already) or the instance cannot be made.
  bool Start();
  // Ends every connection and the listener, and waits for their threads.
  void Stop();

 private:
  struct Connection;
  void Listen(vardel::win::UniqueFileHandle first);
  void Serve(Connection* connection);
  vardel::win::UniqueFileHandle CreateInstance(bool first);
  void Reap(bool all);

  broker::BrokerServer* server_;
  std::wstring name_;
  CallerFilter filter_;
  vardel::win::UniqueHandle stop_;  // manual reset: set once, seen by every thread
  std::thread listener_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// The component's channel to the service: one connection, made on the first call and again
// after the service restarted. A request is sent again on a new connection only when it could
// not be sent at all; once sent, a lost reply fails the call (the service may have done it).
class BrokerPipeChannel : public broker::BrokerChannel {
 public:
  explicit BrokerPipeChannel(std::wstring name = kBrokerPipeName) : name_(std::move(name)) {}
  HResult Transact(const std::string& request, std::string* reply) override;

 private:
  HResult Connect();
  std::wstring name_;
  std::mutex mutex_;
  vardel::win::UniqueFileHandle pipe_;
};

// The running policy service's process id; 0 when it does not run or cannot be asked.
DWORD PolicyServiceProcessId();

}  // namespace vardel::component::win
