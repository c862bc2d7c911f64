#pragma once
// Doubles of the engine's ports for the native tests, the benchmark, the day simulator and the
// test build of the COM server: they record what was asked and never touch the machine.
#include <mutex>
#include <string>
#include <vector>

#include "component/seams.h"

namespace vardel::component {

// Records "Shutdown", "DisableInternet" and "EnableInternet" and keeps the Internet state.
class RecordingOsActions : public OsActions {
 public:
  HResult Shutdown() override;
  HResult SetInternetEnabled(bool enabled) override;
  HResult IsInternetEnabled(bool* enabled) override;
  std::vector<std::string> Requests() const;

  HResult failure = kSOk;  // answered by every action when set

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  bool internetEnabled_ = true;
};

// Appends each request as a line to a file and answers the Internet state from the last one:
// the test build of the COM server records this way, so a test in another process can read
// what was asked.
class FileRecordingOsActions : public OsActions {
 public:
  explicit FileRecordingOsActions(std::string path) : path_(std::move(path)) {}
  HResult Shutdown() override;
  HResult SetInternetEnabled(bool enabled) override;
  HResult IsInternetEnabled(bool* enabled) override;

 private:
  HResult Append(const char* line);
  std::string path_;
};

// A network filter that appends "Block" or "Unblock" to a file (or only counts when the path
// is empty) and keeps the state.
class RecordingNetworkFilter : public NetworkFilter {
 public:
  explicit RecordingNetworkFilter(std::string path = std::string()) : path_(std::move(path)) {}
  HResult Block() override;
  HResult Unblock() override;
  HResult IsBlocked(bool* blocked) override;
  HResult Remove() override;
  std::vector<std::string> Requests() const { return requests_; }
  bool blocked = false;

 private:
  void Record(const char* line);
  std::string path_;
  std::vector<std::string> requests_;
};

// Counts the shutdowns asked for and appends "ForcedShutdown" to a file when a path is given.
class RecordingForcedShutdown : public ForcedShutdown {
 public:
  explicit RecordingForcedShutdown(std::string path = std::string()) : path_(std::move(path)) {}
  HResult Shutdown() override;
  int count = 0;

 private:
  std::string path_;
};

// Records each notice as "<session> <notice>" (Warn15, Warn1, InternetOff, Shutdown), and
// appends the line to a file when a path is given.
class RecordingSessionNotifier : public SessionNotifier {
 public:
  explicit RecordingSessionNotifier(std::string path = std::string()) : path_(std::move(path)) {}
  HResult Notify(uint32_t session, SessionNotice notice) override;
  std::vector<std::string> Notices() const;

 private:
  mutable std::mutex mutex_;
  std::string path_;
  std::vector<std::string> notices_;
};

class MemoryInternetState : public InternetStateStore {
 public:
  HResult ReadOff(bool* off) override {
    *off = this->off;
    return kSOk;
  }
  HResult WriteOff(bool value) override {
    if (Failed(writeFailure)) return writeFailure;
    off = value;
    return kSOk;
  }
  bool off = false;
  HResult writeFailure = kSOk;  // answered by WriteOff when set
};

// Seals with a keyed XOR stream behind a marker: enough to keep test passwords out of the clear
// in a test store, not a protection. Windows builds use DPAPI.
class TestProtector : public PasswordProtector {
 public:
  HResult Protect(const std::string& plain, std::string* sealed) override;
  HResult Unprotect(const std::string& sealed, std::string* plain) override;
};

// A stand-in for PBKDF2 and the salt's random bytes: every input changes the key, the iteration
// count is mixed in but not run (tests derive many keys), and the "random" bytes count up.
HResult TestDeriveKey(const std::string& password, const policy::Bytes& salt, uint32_t iterations,
                      size_t keyBytes, policy::Bytes* key);
HResult TestRandomBytes(size_t count, policy::Bytes* out);
// Fills the environment's password hashing with the two above.
void UseTestPasswordHashing(EngineEnvironment* env);

// A monotonic clock and time zone set by hand.
class FakeClockSense : public ClockSense {
 public:
  int64_t monotonicMs = 0;
  TimeZoneState zone;
  int64_t MonotonicMilliseconds() override { return monotonicMs; }
  TimeZoneState TimeZone() override { return zone; }
};

// A service whose state follows Start and Stop.
class FakeServiceControl : public ServiceControl {
 public:
  HResult Start() override;
  HResult Stop() override;
  HResult Query(policy::ServiceStatusRecord* status) override;
  uint32_t state = policy::kServiceStopped;
  HResult failure = kSOk;
};

#ifndef _WIN32
// The process's time zone (TZ, else the C library's zone names) as it is at an instant.
TimeZoneState ProcessTimeZone(int64_t utcSeconds);

// The host's clocks: CLOCK_BOOTTIME (counts through suspend) and the process's time zone now.
class HostClockSense : public ClockSense {
 public:
  int64_t MonotonicMilliseconds() override;
  TimeZoneState TimeZone() override;
};

// A monotonic clock set by hand with the process's time zone as it is at a clock's time: the
// zone's rules on a virtual clock (the day simulator, tests with TZ).
class ProcessZoneClockSense : public FakeClockSense {
 public:
  explicit ProcessZoneClockSense(Clock* clock) : clock_(clock) {}
  TimeZoneState TimeZone() override { return ProcessTimeZone(clock_->Now()); }

 private:
  Clock* clock_;
};
#endif

}  // namespace vardel::component
