/*
 * Carries broker requests over a local named pipe in message mode, one message per request and one
 * per reply. On the service's side a listener thread waits for clients and hands each connected
 * pipe to a thread of its own, which identifies the caller and passes requests to the broker
 * session until the client goes or the stop event is set. On the component's side a channel
 * connects on demand, checks that the policy service's process owns the pipe, and exchanges one
 * request at a time. The service's pipe calls are overlapped so that the stop event can end each
 * wait; the channel's calls block.
 */
#include "component/win32/broker_pipe.h"

#include <sddl.h>

#include "common/base/win32/wide.h"
#include "component/broker_wire.h"
#include "component/win32/service_security.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

using vardel::win::UniqueFileHandle;
using vardel::win::UniqueHandle;
using vardel::win::UniqueLocal;

namespace {

// The result of an overlapped operation that `started` (completed at once) or is pending: waits
// for it or the stop event; false when stopped (the operation is cancelled and waited for, so
// nothing writes into its buffer afterwards) or failed.
bool Finish(HANDLE pipe, OVERLAPPED* overlapped, HANDLE stop, DWORD* bytes, bool started) {
  // Relies on the last error left by the pipe call just before, so nothing may run between that
  // call and this function when started is false.
  if (started) return ::GetOverlappedResult(pipe, overlapped, bytes, FALSE) != FALSE;  // done
  if (::GetLastError() == ERROR_MORE_DATA) {  // a part of a longer message, read at once
    ::GetOverlappedResult(pipe, overlapped, bytes, FALSE);
    ::SetLastError(ERROR_MORE_DATA);
    return false;
  }
  if (::GetLastError() != ERROR_IO_PENDING) return false;
  // If both are signalled, the wait reports the lower index, so an operation that has completed
  // wins over the stop event.
  HANDLE events[] = {overlapped->hEvent, stop};
  if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, overlapped);
    ::GetOverlappedResult(pipe, overlapped, bytes, TRUE);
    return false;
  }
  // A pending read that filled the buffer fails here with ERROR_MORE_DATA and still sets the byte
  // count, so ReadMessage treats it like a part read at once.
  return ::GetOverlappedResult(pipe, overlapped, bytes, FALSE) != FALSE;
}

// Reads one whole message (up to the wire's largest) into `message`.
bool ReadMessage(HANDLE pipe, HANDLE event, HANDLE stop, std::string* message) {
  message->clear();
  // A message longer than the buffer arrives in parts: 5000 bytes give 4096 with ERROR_MORE_DATA,
  // then 904 with success, which ends the loop.
  char buffer[4096];
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD bytes = 0;
    const bool started = ::ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) != FALSE;
    const bool done = Finish(pipe, &overlapped, stop, &bytes, started);
    const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    if (!done && error != ERROR_MORE_DATA) return false;
    message->append(buffer, bytes);
    // Checked after each part, so an oversized message is given up at most one buffer past the
    // limit instead of growing without bound.
    if (message->size() > broker::kMaxMessageBytes) return false;
    if (done) return true;
  }
}

bool WriteMessage(HANDLE pipe, HANDLE event, HANDLE stop, const std::string& message) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD bytes = 0;
  const bool started = ::WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()),
                                   nullptr, &overlapped) != FALSE;
  return Finish(pipe, &overlapped, stop, &bytes, started) && bytes == message.size();
}

bool IsLocalSystem(HANDLE token) {
  // TOKEN_USER holds a pointer to a SID stored behind it in the same buffer, hence the room for
  // the largest SID.
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
  return ::IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid);
}

// The group must be enabled in the token: an administrator's filtered, non-elevated token carries
// it for denial only and gives false. CheckTokenMembership needs an impersonation token, which the
// pipe client's thread token is.
bool IsEnabledAdministrator(HANDLE token) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL member = FALSE;
  return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
         ::CheckTokenMembership(token, sid, &member) && member;
}

}  // namespace

// Fills in what can be learned and leaves the rest at the defaults of Caller; a failed lookup is
// not reported. The client must have sent a message that was read, or impersonation fails and kind
// keeps its default.
broker::Caller IdentifyPipeClient(HANDLE pipe) {
  broker::Caller caller;
  ULONG pid = 0;
  if (::GetNamedPipeClientProcessId(pipe, &pid)) caller.processId = pid;
  ULONG session = 0;
  if (::GetNamedPipeClientSessionId(pipe, &session)) {
    caller.windowsSession = session;
  } else {
    DWORD s = 0;
    if (pid && ::ProcessIdToSessionId(pid, &s)) caller.windowsSession = s;
  }
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process) {
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (::QueryFullProcessImageNameW(process.get(), 0, path, &length)) {
      caller.imagePath = vardel::win::FromWide(path, length);
    }
  }
  UniqueHandle token;
  if (::ImpersonateNamedPipeClient(pipe)) {
    HANDLE raw = nullptr;
    // TRUE opens the token with the process's own rights, because the thread is impersonating at
    // identification level, which does not allow opening objects as the client.
    if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) token.reset(raw);
    // Acting on as the caller would be worse than stopping.
    if (!::RevertToSelf()) ::TerminateProcess(::GetCurrentProcess(), ERROR_INTERNAL_ERROR);
  }
  if (token) {
    // Tested first because a LocalSystem token also has the Administrators group enabled and would
    // otherwise be classed as an administrator.
    if (IsLocalSystem(token.get())) {
      caller.kind = broker::CallerKind::kSystem;
    } else if (IsEnabledAdministrator(token.get())) {
      caller.kind = broker::CallerKind::kElevatedAdministrator;
    }
  }
  return caller;
}

// ---- The service's side

struct BrokerPipeServer::Connection {
  // Serve uses this handle without owning it, so a connection may be destroyed only after its
  // thread has been joined, as Reap does.
  UniqueFileHandle pipe;
  std::thread thread;
  std::atomic<bool> done{false};
};

BrokerPipeServer::BrokerPipeServer(broker::BrokerServer* server, std::wstring name,
                                   CallerFilter filter)
    : server_(server), name_(std::move(name)), filter_(std::move(filter)) {}

BrokerPipeServer::~BrokerPipeServer() { Stop(); }

// With first set, creation fails if a pipe of this name already exists, so the service does not
// join a name another process holds. Later instances must leave the flag out, since the name then
// exists through the service's own.
UniqueFileHandle BrokerPipeServer::CreateInstance(bool first) {
  UniqueLocal descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kBrokerPipeSddl, SDDL_REVISION_1,
                                                               descriptor.put(), nullptr)) {
    return UniqueFileHandle();
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  return UniqueFileHandle(::CreateNamedPipeW(
      name_.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kMaxConnections, broker::kMaxMessageBytes, broker::kMaxMessageBytes, 0, &security));
}

bool BrokerPipeServer::Start() {
  if (listener_.joinable()) return true;
  stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_) return false;
  // Created here rather than on the listener thread, so that a name already taken is reported to
  // the caller and clients can connect once Start returns.
  UniqueFileHandle first = CreateInstance(true);
  if (!first) return false;
  listener_ = std::thread(&BrokerPipeServer::Listen, this, std::move(first));
  return true;
}

void BrokerPipeServer::Stop() {
  if (!listener_.joinable()) return;
  ::SetEvent(stop_.get());
  // The listener goes first: after that no connection can be added, and Reap can join them all.
  // The stop event is manual-reset, so it stays set for every connection thread.
  listener_.join();
  Reap(true);
}

void BrokerPipeServer::Reap(bool all) {
  // Joining under the lock cannot deadlock, because Serve does not take this mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void BrokerPipeServer::Listen(UniqueFileHandle first) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return;
  UniqueFileHandle pipe = std::move(first);
  while (::WaitForSingleObject(stop_.get(), 0) != WAIT_OBJECT_0) {
    Reap(false);
    // Empty after a pipe was handed to a connection; after a failed connect the same instance is
    // kept and used again.
    if (!pipe) pipe = CreateInstance(false);
    if (!pipe) {  // every instance in use, or out of resources: try again shortly
      ::WaitForSingleObject(stop_.get(), 200);
      continue;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    ::ResetEvent(event.get());
    DWORD bytes = 0;
    // A client may connect between the creation of the instance and this call, which reports
    // ERROR_PIPE_CONNECTED and counts as success. Otherwise Finish waits for a client or the stop
    // event.
    const bool connected =
        ::ConnectNamedPipe(pipe.get(), &overlapped) || ::GetLastError() == ERROR_PIPE_CONNECTED ||
        Finish(pipe.get(), &overlapped, stop_.get(), &bytes, false);
    if (!connected) {
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) break;
      ::DisconnectNamedPipe(pipe.get());  // a client that came and went
      continue;
    }
    try {
      auto connection = std::make_unique<Connection>();
      connection->pipe = std::move(pipe);
      std::lock_guard<std::mutex> lock(mutex_);
      // If the push threw after the thread had started, destroying the joinable thread would end
      // the process.
      connections_.reserve(connections_.size() + 1);  // the push below cannot throw
      connection->thread = std::thread(&BrokerPipeServer::Serve, this, connection.get());
      connections_.push_back(std::move(connection));
    } catch (...) {
      // No memory or no thread for it: the client is dropped (its call fails), the next waits.
    }
  }
}

void BrokerPipeServer::Serve(Connection* connection) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE pipe = connection->pipe.get();
  std::unique_ptr<broker::BrokerConnection> session;
  std::string request;
  // Ends when the client closes, a message is too large, a read fails or the service stops.
  while (event && ReadMessage(pipe, event.get(), stop_.get(), &request)) {
    if (!session) {
      // Known after the first message: a client must have written before it can be
      // impersonated.
      broker::Caller caller = IdentifyPipeClient(pipe);
      if (filter_) filter_(&caller);
      if (Failed(server_->Connect(caller, &session))) break;
    }
    std::string reply;
    try {
      reply = session->Handle(request);
    } catch (...) {
      break;  // out of memory: this connection ends, the service stays
    }
    if (!WriteMessage(pipe, event.get(), stop_.get(), reply)) break;
  }
  // No FlushFileBuffers: a client that never reads its reply would hold the thread.
  ::DisconnectNamedPipe(pipe);
  // Set last, so that Reap does not block the listener on a connection still being served.
  connection->done = true;
}

// ---- The component's side

DWORD PolicyServiceProcessId() {
  UniqueService service;
  if (Failed(OpenPolicyService(SERVICE_QUERY_STATUS, &service))) return 0;
  SERVICE_STATUS_PROCESS status{};
  DWORD size = 0;
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof status, &size) ||
      status.dwCurrentState != SERVICE_RUNNING) {
    return 0;
  }
  return status.dwProcessId;
}

HResult BrokerPipeChannel::Connect() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFileHandle pipe(::CreateFileW(name_.c_str(), kBrokerPipeClientAccess, 0, nullptr,
                                        OPEN_EXISTING,
                                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
      // Another client can take the freed instance first, hence up to three attempts, each waiting
      // at most two seconds.
      if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(name_.c_str(), 2000)) {
        return broker::kEBrokerDisconnected;
      }
      continue;
    }
    // A client's handle starts in byte mode; Transact needs message mode to tell by
    // ERROR_MORE_DATA where a reply ends.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ULONG server = 0;
    // Zero is refused before the comparison because PolicyServiceProcessId returns 0 when the
    // service is not running, and two zeros must not match.
    if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr) ||
        !::GetNamedPipeServerProcessId(pipe.get(), &server) || server == 0 ||
        server != PolicyServiceProcessId()) {
      return broker::kEBrokerDisconnected;  // not the policy service's pipe
    }
    pipe_ = std::move(pipe);
    return kSOk;
  }
  return broker::kEBrokerDisconnected;
}

HResult BrokerPipeChannel::Transact(const std::string& request, std::string* reply) {
  // Held for the whole exchange, so that each reply goes to the thread whose request it answers.
  std::lock_guard<std::mutex> lock(mutex_);
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (!pipe_ && Failed(Connect())) return broker::kEBrokerDisconnected;
    DWORD written = 0;
    sent = ::WriteFile(pipe_.get(), request.data(), static_cast<DWORD>(request.size()), &written,
                       nullptr) &&
           written == request.size();
    if (!sent) pipe_.reset();  // a connection the service has closed: once more on a new one
  }
  // Past this point nothing is repeated: the service may already have acted on the request, and
  // sending it again could do it twice.
  if (!sent) return broker::kEBrokerDisconnected;
  reply->clear();
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    const bool done = ::ReadFile(pipe_.get(), buffer, sizeof buffer, &read, nullptr) != FALSE;
    if (!done && ::GetLastError() != ERROR_MORE_DATA) break;
    reply->append(buffer, read);
    if (reply->size() > broker::kMaxMessageBytes) break;
    if (done) return kSOk;
  }
  // The rest of a reply may still be in the pipe and would be taken for the answer to the next
  // request, so the connection is dropped.
  pipe_.reset();
  return broker::kEBrokerDisconnected;
}

}  // namespace vardel::component::win
