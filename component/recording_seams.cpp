/*
 * Gives the engine answers without acting on the operating system: calls are noted as short words
 * in memory or in a text file, and replies come from plain fields or from reading that file back.
 * Doubles with a settable failure return it before they change their state. The password helpers
 * are deterministic, so a test can repeat a result. The non-Windows part at the end reads the
 * host's real clock and time zone.
 */
#include "component/recording_seams.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace vardel::component {

HResult RecordingOsActions::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back("Shutdown");
  return failure;
}

HResult RecordingOsActions::SetInternetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Noted before failure is looked at, so a refused call still shows in Requests.
  requests_.push_back(enabled ? "EnableInternet" : "DisableInternet");
  if (Failed(failure)) return failure;
  internetEnabled_ = enabled;
  return kSOk;
}

HResult RecordingOsActions::IsInternetEnabled(bool* enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Failed(failure)) return failure;
  *enabled = internetEnabled_;
  return kSOk;
}

std::vector<std::string> RecordingOsActions::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

HResult FileRecordingOsActions::Append(const char* line) {
  std::ofstream out(path_, std::ios::app);
  out << line << '\n';
  // Flushed before the stream is tested, so that a failed write of the buffered text shows in the
  // answer.
  out.flush();
  return out ? kSOk : kEFail;
}

HResult FileRecordingOsActions::Shutdown() { return Append("Shutdown"); }

HResult FileRecordingOsActions::SetInternetEnabled(bool enabled) {
  return Append(enabled ? "EnableInternet" : "DisableInternet");
}

HResult FileRecordingOsActions::IsInternetEnabled(bool* enabled) {
  std::ifstream in(path_);
  // A missing or empty file reads as on. Later lines override earlier ones and other words are
  // passed over: DisableInternet followed by Shutdown still reads as off.
  bool state = true;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "EnableInternet") state = true;
    if (line == "DisableInternet") state = false;
  }
  *enabled = state;
  return kSOk;
}

void RecordingNetworkFilter::Record(const char* line) {
  requests_.push_back(line);
  if (!path_.empty()) {
    std::ofstream out(path_, std::ios::app);
    out << line << '\n';
  }
}

HResult RecordingNetworkFilter::Block() {
  Record("Block");
  blocked = true;
  return kSOk;
}

HResult RecordingNetworkFilter::Unblock() {
  Record("Unblock");
  blocked = false;
  return kSOk;
}

HResult RecordingNetworkFilter::Remove() {
  Record("Remove");
  blocked = false;
  return kSOk;
}

HResult RecordingNetworkFilter::IsBlocked(bool* out) {
  *out = blocked;
  return kSOk;
}

HResult RecordingForcedShutdown::Shutdown() {
  ++count;
  if (path_.empty()) return kSOk;
  std::ofstream out(path_, std::ios::app);
  out << "ForcedShutdown\n";
  return out ? kSOk : kEFail;
}

HResult RecordingSessionNotifier::Notify(uint32_t session, SessionNotice notice) {
  const char* name = notice == SessionNotice::kWarn15       ? "Warn15"
                     : notice == SessionNotice::kWarn1      ? "Warn1"
                     : notice == SessionNotice::kInternetOff ? "InternetOff"
                                                            : "Shutdown";
  const std::string line = std::to_string(session) + " " + name;
  // Held through the file append too, so lines from several threads stand in the same order in
  // notices_ and in the file.
  std::lock_guard<std::mutex> lock(mutex_);
  notices_.push_back(line);
  if (path_.empty()) return kSOk;
  std::ofstream out(path_, std::ios::app);
  out << line << '\n';
  return out ? kSOk : kEFail;
}

std::vector<std::string> RecordingSessionNotifier::Notices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notices_;
}

namespace {
const char kMarker[] = "VTP1";
// The byte depends on the position alone, so a second XOR with it restores the text. The cast
// keeps the low eight bits: position 0 gives 0x5A ^ 0x11 = 0x4B.
char KeyByte(size_t i) { return static_cast<char>(0x5A ^ (i * 131 + 17)); }
}  // namespace

HResult TestDeriveKey(const std::string& password, const policy::Bytes& salt, uint32_t iterations,
                      size_t keyBytes, policy::Bytes* key) {
  // splitmix64 over the inputs, one step per key byte.
  uint64_t state = 0x9E3779B97F4A7C15ull * (iterations + 1);
  auto mix = [&state](uint64_t value) {
    state += value + 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state = z ^ (z >> 31);
  };
  for (unsigned char c : password) mix(c);
  // 0x100 is no byte value, so it marks where the password ends: password ab with salt c and
  // password a with salt bc feed different sequences.
  mix(0x100);
  for (uint8_t b : salt) mix(b);
  policy::Bytes out(keyBytes);
  for (auto& b : out) {
    mix(0);
    b = static_cast<uint8_t>(state >> 56);
  }
  *key = std::move(out);
  return kSOk;
}

HResult TestRandomBytes(size_t count, policy::Bytes* out) {
  // Shared by the whole process: a first call for 16 bytes gives 1 to 16, and the next starts at
  // 17. The cast below wraps 256 to 0.
  static std::atomic<uint32_t> next{1};
  policy::Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(next++);
  *out = std::move(bytes);
  return kSOk;
}

void UseTestPasswordHashing(EngineEnvironment* env) {
  env->deriveKey = TestDeriveKey;
  env->randomBytes = TestRandomBytes;
}

HResult TestProtector::Protect(const std::string& plain, std::string* sealed) {
  std::string out(kMarker);
  for (size_t i = 0; i < plain.size(); ++i) out.push_back(static_cast<char>(plain[i] ^ KeyByte(i)));
  *sealed = std::move(out);
  return kSOk;
}

HResult TestProtector::Unprotect(const std::string& sealed, std::string* plain) {
  // compare takes what is there when the text is shorter than four characters, so short or empty
  // input is refused too, and plain is left untouched.
  if (sealed.compare(0, 4, kMarker) != 0) return static_cast<HResult>(0x8009000Bu);  // NTE_BAD_KEY_STATE
  std::string out;
  // Starts behind the four marker characters; i - 4 gives the key position Protect used. A marker
  // alone unseals to an empty string.
  for (size_t i = 4; i < sealed.size(); ++i) {
    out.push_back(static_cast<char>(sealed[i] ^ KeyByte(i - 4)));
  }
  *plain = std::move(out);
  return kSOk;
}

HResult FakeServiceControl::Start() {
  if (Failed(failure)) return failure;
  state = policy::kServiceRunning;
  return kSOk;
}

HResult FakeServiceControl::Stop() {
  if (Failed(failure)) return failure;
  state = policy::kServiceStopped;
  return kSOk;
}

HResult FakeServiceControl::Query(policy::ServiceStatusRecord* status) {
  if (Failed(failure)) return failure;
  policy::ServiceStatusRecord r;
  r.serviceType = 0x10;  // SERVICE_WIN32_OWN_PROCESS
  r.currentState = state;
  *status = r;
  return kSOk;
}

#ifndef _WIN32
int64_t HostClockSense::MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimeZoneState ProcessTimeZone(int64_t utcSeconds) {
  // localtime_r need not read TZ again by itself; without this call a TZ changed while the process
  // runs could be missed.
  tzset();
  const time_t at = static_cast<time_t>(utcSeconds);
  tm local{};
  localtime_r(&at, &local);
  TimeZoneState zone;
  const char* tz = std::getenv("TZ");
  zone.id = tz && *tz ? std::string(tz) : std::string(tzname[0]) + "/" + tzname[1];
  // tm_gmtoff counts seconds east of UTC and timezone seconds west, hence the one minus sign.
  // Central Europe in summer gives -120 here and -60 for the standard bias.
  zone.biasMinutes = static_cast<int32_t>(-local.tm_gmtoff / 60);
  zone.standardBiasMinutes = static_cast<int32_t>(timezone / 60);
  return zone;
}

TimeZoneState HostClockSense::TimeZone() { return ProcessTimeZone(std::time(nullptr)); }
#endif

}  // namespace vardel::component
