#pragma once
// The engine's ports to the machine. The Windows build fills them with the real calls
// (component/win32/); the native tests, the benchmark and the test build of the COM server use
// the recording doubles of component/recording_seams.h. Nothing behind these ports may run for
// real in a test: shutdown and network blocking only record what was asked.
#include <cstdint>
#include <functional>
#include <string>

#include "common/base/clock.h"
#include "common/base/status.h"
#include "common/policy/password_hash.h"
#include "common/policy/records.h"

namespace vardel::component {

// The time zone as the clock check sees it now. Biases are minutes to add to local time to get
// UTC (Windows' convention: Central Europe -60 in winter, -120 in summer).
struct TimeZoneState {
  // Which zone: Windows' key name of the zone (with its daylight-saving adjustment switched off
  // marked), else its standard name; TZ (or the zone's names) on Linux. Not a text for people.
  std::string id;
  int32_t biasMinutes = 0;          // the bias in force now, daylight saving included
  int32_t standardBiasMinutes = 0;  // the zone's standard bias (Bias + StandardBias)
  bool operator==(const TimeZoneState& o) const {
    return id == o.id && biasMinutes == o.biasMinutes &&
           standardBiasMinutes == o.standardBiasMinutes;
  }
  bool operator!=(const TimeZoneState& o) const { return !(*this == o); }
};

// Time sources beside the wall clock: a monotonic clock that keeps counting through sleep and
// hibernation (GetTickCount64 on Windows, CLOCK_BOOTTIME on Linux) and the time zone. A new
// zone moves local time when its bias in force differs from the old zone's at that instant (a
// user may pick Arizona's zone instead of Mountain's in summer: the same standard bias, an hour
// apart); a zone's own daylight-saving transition changes its bias in force but not its id.
class ClockSense {
 public:
  virtual ~ClockSense() = default;
  virtual int64_t MonotonicMilliseconds() = 0;
  virtual TimeZoneState TimeZone() = 0;
};

// What the component does to the machine.
class OsActions {
 public:
  virtual ~OsActions() = default;
  virtual HResult Shutdown() = 0;
  // Blocks (enabled = false) or restores (true) Internet traffic.
  virtual HResult SetInternetEnabled(bool enabled) = 0;
  virtual HResult IsInternetEnabled(bool* enabled) = 0;
};

// Seals the settings password and opens it again. The sealed form never holds the text in the
// clear (DPAPI on Windows). Stores before version 4 kept the password sealed; the engine now only
// opens such a copy to turn it into the password's one-way record.
class PasswordProtector {
 public:
  virtual ~PasswordProtector() = default;
  virtual HResult Protect(const std::string& plain, std::string* sealed) = 0;
  virtual HResult Unprotect(const std::string& sealed, std::string* plain) = 0;
};

// The policy service as the component controls it.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  virtual HResult Start() = 0;
  virtual HResult Stop() = 0;
  virtual HResult Query(policy::ServiceStatusRecord* status) = 0;
};

// The policy service's hold on the network: block filters for all Internet traffic (loopback
// left open) that survive reboots, removed exactly by Unblock. The Windows Filtering Platform
// on Windows; a recorder in tests.
class NetworkFilter {
 public:
  virtual ~NetworkFilter() = default;
  virtual HResult Block() = 0;
  virtual HResult Unblock() = 0;
  virtual HResult IsBlocked(bool* blocked) = 0;
  // Uninstall: Unblock, and whatever else of ours the platform keeps (WFP's provider and
  // sublayer).
  virtual HResult Remove() { return Unblock(); }
};

// The policy service's shutdown: forced, so that no application can hold it up or offer the
// user a Cancel (InitiateShutdownW with the force flags on Windows; a recorder in tests).
class ForcedShutdown {
 public:
  virtual ~ForcedShutdown() = default;
  virtual HResult Shutdown() = 0;
};

// What the policy service tells the user of a session while it enforces the limits in the
// runtime's place (component/service_enforcer.h): the two warnings, and the lock it carried out
// or is about to carry out.
enum class SessionNotice { kWarn15, kWarn1, kInternetOff, kShutdown };

// Shows a notice in a user session without waiting for anyone to read it: the service must go
// on, and the forced shutdown comes whether the notice was answered or not (WTSSendMessageW on
// Windows; a recorder in tests).
class SessionNotifier {
 public:
  virtual ~SessionNotifier() = default;
  virtual HResult Notify(uint32_t session, SessionNotice notice) = 0;
};

// Where the service keeps the Internet state it applied, for the component to read.
class InternetStateStore {
 public:
  virtual ~InternetStateStore() = default;
  virtual HResult ReadOff(bool* off) = 0;
  virtual HResult WriteOff(bool off) = 0;
};

// The ports one engine uses; the owner keeps them alive longer than the engine.
struct EngineEnvironment {
  Clock* clock = nullptr;
  ClockSense* clockSense = nullptr;
  OsActions* osActions = nullptr;
  PasswordProtector* protector = nullptr;
  ServiceControl* service = nullptr;
  // The password's one-way record (common/policy/password_hash.h): PBKDF2-HMAC-SHA256 and the
  // salt's random bytes come from the platform (BCrypt on Windows). Without them a password can
  // be neither set nor checked (E_UNEXPECTED).
  policy::DeriveKey deriveKey;
  policy::RandomBytes randomBytes;
  uint32_t passwordIterations = policy::kPasswordHashIterations;
  // Asked before every opening of the store; a failure is answered instead of opening (on
  // Windows: a store folder that is a junction or symbolic link is refused).
  std::function<HResult()> checkStoreLocation;
};

}  // namespace vardel::component
