/*
 * Plays a text scenario, one command per line, against the runtime's tick loop on simulated clocks
 * and checks what it prints. Run hands each line to Execute, which sends setup commands straight
 * to the policy component, unlogged, and lets the others move the clocks or drive loop_. A runtime
 * command prints a stamped line, the component calls it caused and, if switched on, the state. The
 * expect commands search lastOutput_, the lines of the latest other command. The component is
 * either scripted through state_ or a real store in a temporary folder, and a start command must
 * come before any tick.
 */
#include "tools/day_simulator/day_simulator.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>

#include "common/policy/account_edit.h"
#include "common/policy/policy_client.h"
#include "tools/day_simulator/logging_component.h"

namespace vardel::simulator {

namespace {

using policy::AccountRecord;

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Calls that change the store or the machine; "calls writes" prints only these.
const std::set<std::string> kWrites = {"Create",         "AddAccount",      "UpdateAccount",
                                       "PrepareUsage",   "BeginSession",    "SetSessionMinutes",
                                       "EndSession",     "SetExtraTime",    "AcceptClockChange",
                                       "EnableInternet", "DisableInternet", "ShutdownComputer"};

// Splits at white space only, with no quoting, so one argument of a command cannot contain a
// space.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The whole text must be a number: "12x" leaves end at the x and is refused. Empty text is refused
// first, since strtoll would give 0 with end at the terminator. A number too large for long long
// comes back as the nearest limit, which the narrower range checks of the callers then refuse.
bool ParseInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  *value = v;
  return true;
}

bool ParseInt32(const std::string& text, int32_t* value) {
  long long v = 0;
  if (!ParseInt(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// "HH:MM" or "HH:MM:SS" into a time of day.
bool ParseTimeOfDay(const std::string& text, int* hour, int* minute, int* second) {
  unsigned h = 0, m = 0, s = 0;
  char extra = 0;
  // n tells the forms apart: "07:05" gives 2 and its seconds become 0, "07:05:09" gives 3, and
  // "07:05:09x" gives 4 and is refused.
  const int n = std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &extra);
  if (n != 2 && n != 3) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  *hour = static_cast<int>(h);
  *minute = static_cast<int>(m);
  *second = n == 3 ? static_cast<int>(s) : 0;
  return true;
}

bool ParseDate(const std::string& text, int* year, int* month, int* day) {
  unsigned y = 0, m = 0, d = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &extra) != 3) return false;
  // The month is checked before DaysInMonth is asked, so that function gets only 1 to 12.
  // 2025-02-29 is refused because that month has 28 days.
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > static_cast<unsigned>(DaysInMonth(y, m))) {
    return false;
  }
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
  return true;
}

const char* RequestName(runtime::TickRequest r) {
  switch (r) {
    case runtime::TickRequest::kNone:
      return "none";
    case runtime::TickRequest::kWarn15:
      return "warn15";
    case runtime::TickRequest::kWarn1:
      return "warn1";
    case runtime::TickRequest::kLock:
      return "lock";
  }
  return "none";
}

// The cast to unsigned prints a negative failure code as its eight hex digits. The text takes 10
// characters and a null, which fits the buffer.
std::string Hex(HResult hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// Drops the calls a block logs (the scripted component logs every call, setup lines included).
class Unlogged {
 public:
  // Remembers the log's length, and the destructor cuts the log back to it on whatever path the
  // block is left. The block may only append, because a log that had become shorter would be
  // filled up with empty entries.
  explicit Unlogged(std::vector<std::string>& log) : log_(log), size_(log.size()) {}
  ~Unlogged() { log_.resize(size_); }

 private:
  std::vector<std::string>& log_;
  size_t size_;
};

// Also strips a carriage return, so scenarios with Windows line ends work. A line of blanks alone
// becomes empty.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Lets time really pass: the wall clock and the monotonic clock move together, 60 seconds adding
// 60000 ms. SetLocal moves the wall clock alone, and that difference is what makes a clock change.
void DaySimulator::Pass(int64_t seconds) {
  clock_.Advance(seconds);
  clockSense_.monotonicMs += seconds * 1000;
}

// tzset makes the C library take up the new TZ. The zone belongs to the whole process, not to this
// object.
void DaySimulator::SetTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// The order matters: the zone is set before the start time is converted to seconds, and the clock
// before the default record is made from it. A constructor cannot return a failure, so it stays in
// error_, where Run finds it before reading any line.
DaySimulator::DaySimulator(std::ostream& out, ComponentKind kind) : out_(out), kind_(kind) {
  SetTimeZone("UTC0");
  state_.clock = &clock_;
  SetLocal(2026, 1, 1, 0, 0, 0);
  AccountRecord record = policy::DefaultAccountRecord(clock_.LocalNow(), u"KIDS-PC");
  runtime::SetLastShownMinutes(0);
  if (kind_ == ComponentKind::kStore) {
    if (!OpenStore()) return;
    int32_t id = 0;
    const HResult hr = storeSetup_->AddAccount(record, &id);
    // Every later call names account 1 as a constant, so any other id would leave the scenario
    // working on the wrong account.
    if (Failed(hr) || id != 1) error_ = "the store did not take the account: " + Hex(hr);
    return;
  }
  record.accountId = 1;
  state_.accounts[1] = record;
  state_.nextAccountId = 2;
}

bool DaySimulator::OpenStore() {
  // A fresh store in a folder of its own under TMPDIR, removed with the simulator.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-day-XXXXXX";
  // mkdtemp writes the final name over the X characters in place, so it needs the string's own
  // writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) return Fail("cannot make a folder for the store");
  // Set only once the folder exists, because the destructor removes whatever this names.
  storeFolder_ = pattern;
  component::EngineEnvironment env;
  env.clock = &clock_;
  env.clockSense = &clockSense_;
  env.osActions = &osActions_;
  env.protector = &protector_;
  component::UseTestPasswordHashing(&env);
  env.service = &service_;
  engineFactory_ = std::make_unique<component::EngineFactory>(storeFolder_ + "/policy.db", env);
  loggingFactory_ = std::make_unique<LoggingFactory>(*engineFactory_, storeCalls_);
  // The runtime gets its components from the logging factory, so its calls land in storeCalls_.
  // The setup instance below comes from the plain factory and leaves no entries there.
  factory_ = loggingFactory_.get();
  const HResult hr = engineFactory_->Create(&storeSetup_);
  if (Failed(hr)) return Fail("cannot open the store in " + storeFolder_ + ": " + Hex(hr));
  return true;
}

// The loop and the setup instance are let go before the folder with their database is removed.
// With the scripted component storeFolder_ stays empty and nothing is deleted. The error_code form
// keeps a failed removal from throwing out of the destructor.
DaySimulator::~DaySimulator() {
  loop_.reset();
  storeSetup_.reset();
  if (!storeFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(storeFolder_, ignored);
  }
}

std::vector<std::string>& DaySimulator::Log() {
  return kind_ == ComponentKind::kStore ? storeCalls_ : state_.calls;
}

// Gives 0 for no dialog, 1 for either warning and 2 for the lock. The clock lock also counts as 0,
// so Close refuses it, yet it still stops the ticks because Ticking asks the loop itself.
int DaySimulator::openDialog() const {
  if (!loop_) return 0;
  switch (loop_->openDialog()) {
    case runtime::Dialog::kNone:
      return 0;
    case runtime::Dialog::kWarn15:
    case runtime::Dialog::kWarn1:
      return 1;
    case runtime::Dialog::kLock:
      return 2;
    case runtime::Dialog::kClockLock:  // the simulator answers clock changes itself
      return 0;
  }
  return 0;
}

const std::vector<std::string>& DaySimulator::calls() const {
  return kind_ == ComponentKind::kStore ? storeCalls_ : state_.calls;
}

// With the store, storeSetup_ must be there; Execute refuses its lines when it is null.
policy::PolicyComponent& DaySimulator::Setup() {
  if (kind_ == ComponentKind::kStore) return *storeSetup_;
  return scriptedSetup_;
}

bool DaySimulator::Stored(HResult hr, const std::string& what) {
  if (Succeeded(hr)) return true;
  return Fail("the component refused " + what + ": " + Hex(hr));
}

// Gives 0 when every expectation held, 1 when some failed, and 2 when the scenario could not be
// played. A command that fails ends the run at its line, while a failed expectation is only
// counted.
int DaySimulator::Run(std::istream& scenario) {
  if (!error_.empty()) {
    out_ << "error: " << error_ << "\n";
    return 2;
  }
  std::string line;
  while (std::getline(scenario, line)) {
    ++lineNumber_;
    if (!Execute(line)) {
      out_ << "error: line " << lineNumber_ << ": " << error_ << "\n";
      return 2;
    }
  }
  out_ << "end: " << failed_ << " expectation(s) failed\n";
  return failed_ == 0 ? 0 : 1;
}

// Its result is false in every case, so a command can record its message and give up in one return
// statement.
bool DaySimulator::Fail(const std::string& message) {
  error_ = message;
  return false;
}

// Keeps the line for later expect commands as well. Error and FAILED lines go straight to out_, so
// no expectation can match them.
void DaySimulator::Print(const std::string& line) {
  out_ << line << "\n";
  lastOutput_.push_back(line);
}

std::string DaySimulator::Stamp() {
  const SysTime t = clock_.LocalNow();
  return std::string(kDays[t.dayOfWeek % 7]) + " " + policy::FormatSysTime(t);
}

void DaySimulator::PrintCalls() {
  const std::vector<std::string>& log = Log();
  // New log entries mark the present wall time as the runtime's latest report, whatever the filter
  // shows. The maximum keeps the later time when the wall clock was set back; UsedCommand relies
  // on it.
  if (callsPrinted_ < log.size()) lastWriteWall_ = std::max(lastWriteWall_, clock_.now);
  for (; callsPrinted_ < log.size(); ++callsPrinted_) {
    const std::string& call = log[callsPrinted_];
    // A call that is filtered out is still passed over for good, so a later "show calls all" does
    // not bring up old ones.
    if (calls_ == CallFilter::kNone) continue;
    // The text before the bracket is the method's name, which is what kWrites lists.
    if (calls_ == CallFilter::kWrites && kWrites.count(call.substr(0, call.find('('))) == 0) {
      continue;
    }
    Print("  call " + call);
  }
}

void DaySimulator::PrintState() {
  if (!loop_) {
    Print("  state none");
    return;
  }
  const runtime::UsageState s = loop_->tracker().GetState();
  std::ostringstream line;
  line << "  state phase=" << s.phase << " allowanceRunning=" << s.allowanceRunning
       << " allowedMinutes=" << s.allowedMinutes << " remainingMinutes=" << s.remainingMinutes
       << " usedMinutes=" << s.usedMinutes << " extraRunning=" << s.extraRunning
       << " extraGranted=" << s.extraGranted << " extraRemaining=" << s.extraRemaining
       << " extraUsed=" << s.extraUsed << " lastWarning=" << runtime::LastShownMinutes();
  Print(line.str());
}

void DaySimulator::PrintStore() {
  // Asked as the runtime would ask, without showing in the call log.
  int32_t used = 0;
  const HResult hr = Setup().GetUsedMinutesToday(1, &used);
  std::ostringstream line;
  line << "  store usedMinutesToday=" << (Succeeded(hr) ? std::to_string(used) : "failed");
  policy::ExtraTimeRecord g;
  // A failed grant reading leaves its three fields out, while the minutes and the network print
  // "failed" instead.
  if (Succeeded(Setup().GetExtraTime(1, &g))) {
    line << " extraMinutes=" << g.extraMinutes
         << " extraGrantedAt=" << policy::FormatSysTime(g.extraGrantedAt)
         << " extraRunsUntil=" << policy::FormatSysTime(g.extraRunsUntil);
  }
  bool internet = true;
  const HResult net = Setup().IsInternetEnabled(&internet);
  line << " internet=" << (Failed(net) ? "failed" : internet ? "on" : "off");
  Print(line.str());
}

bool DaySimulator::SetLocal(int year, int month, int day, int hour, int minute, int second) {
  // ToSeconds gives nothing for a local time the zone skips, such as one inside the hour lost in
  // spring. The clock then stays where it was.
  const auto seconds = clock_.ToSeconds(MakeSysTime(year, month, day, hour, minute, second));
  if (!seconds) return Fail("that local time does not exist");
  clock_.now = *seconds;
  return true;
}

bool DaySimulator::Execute(const std::string& rawLine) {
  const std::string line = Trim(rawLine);
  if (line.empty() || line[0] == '#') return true;
  const std::vector<std::string> w = Words(line);
  const std::string& cmd = w[0];
  const std::string rest = Trim(line.substr(cmd.size()));
  // Clears the message of an earlier line, so that what Run prints belongs to this one.
  error_.clear();

  if (kind_ == ComponentKind::kStore && !storeSetup_) return Fail("the store could not be opened");
  if (cmd == "expect") return Expect(rest, true);
  if (cmd == "expect-not") return Expect(rest, false);
  if (cmd == "expect-fields") return ExpectFields(w, true);
  if (cmd == "expect-not-fields") return ExpectFields(w, false);
  // Cleared only after the expect commands have returned, so several of them in a row can check
  // the same output. Any other command, even one that prints nothing, starts a new output.
  lastOutput_.clear();

  if (cmd == "echo") {
    Print(rest);
    return true;
  }
  if (cmd == "timezone" && w.size() == 2) {
    SetTimeZone(w[1].c_str());
    return true;
  }
  if ((cmd == "date" && w.size() == 2) || (cmd == "time" && w.size() == 2) ||
      (cmd == "at" && w.size() == 3)) {
    // The parts that are not given come from the present time: at 08:30 on 2026-01-01, "date
    // 2026-01-02" leads to 08:30 on the next day, and "time 09:00" keeps the date.
    SysTime now = clock_.LocalNow();
    int year = now.year, month = now.month, day = now.day;
    int hour = now.hour, minute = now.minute, second = now.second;
    if (cmd != "time" && !ParseDate(w[1], &year, &month, &day)) return Fail("bad date " + w[1]);
    const std::string& timeText = cmd == "at" ? w[2] : w[1];
    if (cmd != "date" && !ParseTimeOfDay(timeText, &hour, &minute, &second)) {
      return Fail("bad time " + timeText);
    }
    if (!SetLocal(year, month, day, hour, minute, second)) return false;
    Print(Stamp() + " clock set");
    return true;
  }
  // Two answers are needed: handled says whether the command was a setup command at all, and done
  // whether it worked. Without handled, a refused setup command would fall through and be reported
  // as unknown.
  bool handled = false;
  const bool done = SetupCommand(w, &handled);
  if (handled) return done;
  if ((cmd == "start" || cmd == "restart") && w.size() == 1) return Start(cmd.c_str());
  if ((cmd == "advance" && w.size() == 3) || (cmd == "tick" && w.size() <= 2)) {
    long long n = 1;
    // A year at most in one step: enough for any scenario; the count bound keeps the
    // multiplications below from overflowing.
    constexpr int64_t kMaxSeconds = 366LL * 24 * 3600;
    if (w.size() >= 2 && (!ParseInt(w[1], &n) || n < 0 || n > kMaxSeconds)) {
      return Fail("bad count " + w[1]);
    }
    // "tick 3" means the same as "advance 3 ticks", and a bare "tick" uses the initial count of 1.
    const std::string unit = cmd == "tick" ? "ticks" : w[2];
    int64_t seconds = 0;
    if (unit == "ticks" || unit == "tick") {
      seconds = n * runtime::kTickSeconds;
    } else if (unit == "minutes" || unit == "minute") {
      seconds = n * 60;
    } else if (unit == "hours" || unit == "hour") {
      seconds = n * 3600;
    } else if (unit == "seconds" || unit == "second") {
      seconds = n;
    } else {
      return Fail("unit is ticks, minutes, hours or seconds");
    }
    // The count check alone does not limit the time, since the unit multiplies it: 9000 hours is a
    // small count but makes 32,400,000 seconds, above the bound of 31,622,400.
    if (seconds > kMaxSeconds) return Fail("at most a year in one step");
    Advance(seconds);
    return true;
  }
  if (cmd == "close" && w.size() == 3) {
    int32_t choice = 0, minutesLeft = 0;
    if (!ParseInt32(w[1], &choice) || !ParseInt32(w[2], &minutesLeft)) {
      return Fail("close CHOICE MINUTES_LEFT");
    }
    return Close(choice, minutesLeft);
  }
  if (cmd == "close-if-open" && w.size() == 3) {
    int32_t choice = 0, minutesLeft = 0;
    if (!ParseInt32(w[1], &choice) || !ParseInt32(w[2], &minutesLeft)) {
      return Fail("close-if-open CHOICE MINUTES_LEFT");
    }
    // Lets a scenario go on whether or not a dialog came up. A line is printed in both cases, so
    // an expect can tell which one it was.
    if (openDialog() != 0) return Close(choice, minutesLeft);
    Print(Stamp() + " close-if-open none");
    return true;
  }
  if (cmd == "lock-action" && w.size() == 1) return LockAction();
  if (cmd == "accept-clock" && w.size() == 2) {
    int32_t kind = 0;
    if (!ParseInt32(w[1], &kind)) return Fail("accept-clock 0 or 2");
    return AcceptClock(kind);
  }
  if (cmd == "state" && w.size() == 1) {
    PrintState();
    return true;
  }
  if (cmd == "show" && w.size() == 3) {
    if (w[1] == "state" && (w[2] == "on" || w[2] == "off")) {
      // This setting and the call filter below stay in force until changed, across restarts too.
      stateEveryTick_ = w[2] == "on";
      return true;
    }
    if (w[1] == "calls" && (w[2] == "all" || w[2] == "writes" || w[2] == "none")) {
      calls_ = w[2] == "all"      ? CallFilter::kAll
               : w[2] == "writes" ? CallFilter::kWrites
                                  : CallFilter::kNone;
      return true;
    }
  }
  // Known commands with the wrong number of words, or a show with an unknown option, also end up
  // here.
  return Fail("unknown or malformed command: " + line);
}

bool DaySimulator::SetupCommand(const std::vector<std::string>& w, bool* handled) {
  // The scenario's setup reaches the component through its own methods, unlogged.
  const std::string& cmd = w[0];
  *handled = true;
  // Covers every return below, failed and unhandled commands included. The log ends at its old
  // length, so callsPrinted_ still points at the first call not yet printed.
  Unlogged unlogged(Log());
  if (cmd == "account") return AccountCommand(w);
  if (cmd == "grant") return GrantCommand(w);
  if (cmd == "week" && w.size() == 2) {
    if (w[1] != "mon-fri" && w[1] != "sun-thu") return Fail("week is mon-fri or sun-thu");
    return Stored(Setup().SetWeekLayout(w[1] == "mon-fri" ? 0 : 1), "the week layout");
  }
  if (cmd == "password" && w.size() == 2) {
    return Stored(Setup().SetPassword(1, FromUtf8(w[1])), "the password");
  }
  if (cmd == "used" && w.size() == 2) {
    int32_t minutes = 0;
    if (!ParseInt32(w[1], &minutes) || minutes < 0 || minutes > 1440) {
      return Fail("bad minutes " + w[1]);
    }
    return UsedCommand(minutes);
  }
  if (cmd == "clock-status" && w.size() == 2) {
    int32_t status = 0;
    if (!ParseInt32(w[1], &status) || status < -1 || status > 1) {
      return Fail("clock-status is -1, 0 or 1");
    }
    return ClockStatusCommand(status);
  }
  if (cmd == "internet" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    return Stored(w[1] == "on" ? Setup().EnableInternet() : Setup().DisableInternet(),
                  "the network state");
  }
  if (cmd == "store" && w.size() == 1) {
    PrintStore();
    return true;
  }
  *handled = false;
  return false;
}

// Sets how many minutes count as used today. The scripted state takes the number directly; the
// store has to be brought there through a session, so its count can be raised but not lowered.
bool DaySimulator::UsedCommand(int32_t minutes) {
  if (kind_ == ComponentKind::kScripted) {
    // The minutes used today before the sessions the simulation reports.
    const SysTime today = clock_.LocalNow();
    state_.usedMinutesToday = minutes;
    // The date is packed into one number: 2026-01-01 becomes 20260101.
    state_.usedMinutesDate = today.year * 10000 + today.month * 100 + today.day;
    state_.sessionMinutes.clear();
    return true;
  }
  // The store counts only minutes a session reported, no more than have passed: a session
  // begun that many minutes ago reports them now and ends.
  int32_t counted = 0;
  if (!Stored(Setup().GetUsedMinutesToday(1, &counted), "the used minutes")) return false;
  if (minutes < counted) {
    return Fail("used " + std::to_string(minutes) + " cannot be expressed against the store: it " +
                "already counts " + std::to_string(counted) + " minutes today and takes none back");
  }
  if (minutes == counted) return true;
  const int64_t now = clock_.now;
  // With 20 minutes counted and 50 wanted, the session begins 30 minutes, or 1800 seconds, ago.
  const int64_t begin = now - int64_t{minutes - counted} * 60;
  const SysTime midnight = [&] {
    SysTime t = clock_.LocalNow();
    t.hour = t.minute = t.second = t.milliseconds = 0;
    return t;
  }();
  // Where local midnight does not exist, value_or puts begin in its place and the first comparison
  // is simply false. The second allows begin to lie before the last report by no more than the
  // store's own tolerance.
  if (begin < clock_.ToSeconds(midnight).value_or(begin) ||
      begin < lastWriteWall_ - component::kClockToleranceSeconds) {
    return Fail("used " + std::to_string(minutes) + " cannot be expressed against the store " +
                "now: the session reporting them would begin before today or before the " +
                "runtime's last report (the store would see the clock set back)");
  }
  int32_t session = 0;
  // The wall clock goes back only for BeginSession and returns before its result is looked at, so
  // a failure cannot leave it wrong. The monotonic clock is not touched.
  clock_.now = begin;
  HResult hr = Setup().BeginSession(1, clock_.LocalNow(), &session);
  clock_.now = now;
  // Only the missing minutes are reported, 30 in the case of 50 wanted and 20 counted. Each step
  // runs only if the one before worked, so hr keeps the first failure.
  if (Succeeded(hr)) hr = Setup().SetSessionMinutes(session, minutes - counted);
  if (Succeeded(hr)) hr = Setup().EndSession(session, clock_.LocalNow());
  return Stored(hr, "the used minutes");
}

// For the scripted component this sets the answer. For the store it sets nothing and only
// compares, and a different answer goes through Fail, so it ends the run and is not counted as a
// failed expectation.
bool DaySimulator::ClockStatusCommand(int32_t status) {
  if (kind_ == ComponentKind::kScripted) {
    state_.clockStatus = status;
    return true;
  }
  // The store's status follows its clocks: the line checks that the runtime's component now
  // answers it (a new instance when no runtime runs).
  int32_t answer = 0;
  HResult hr;
  if (loop_ && loop_->tracker().client().HasComponent()) {
    hr = loop_->tracker().client().GetClockStatus(&answer);
  } else {
    std::unique_ptr<policy::PolicyComponent> component;
    hr = engineFactory_->Create(&component);
    if (Succeeded(hr)) hr = component->GetClockStatus(&answer);
  }
  if (!Stored(hr, "the clock status")) return false;
  if (answer != status) {
    return Fail("clock-status " + std::to_string(status) + " cannot be expressed against the " +
                "store: it answers " + std::to_string(answer) + " (its status follows the " +
                "clock; set the wall clock with time, at or date to make a change)");
  }
  return true;
}

bool DaySimulator::AccountCommand(const std::vector<std::string>& w) {
  if (w.size() == 2 && w[1] == "none") {
    if (kind_ == ComponentKind::kStore) {
      return Fail("account none cannot be expressed against the store: the component has no "
                  "call that removes an account");
    }
    state_.accounts.erase(1);
    return true;
  }
  if (w.size() < 2) return Fail("unknown account setting");
  policy::AccountEdit edit;
  std::string error;
  // The edit is parsed in full before the component is asked for anything, so a bad line changes
  // no record.
  if (!policy::ParseAccountEdit(w[1], {w.begin() + 2, w.end()}, &edit, &error)) {
    return Fail(error);
  }
  AccountRecord a;
  // Reads the whole record, changes what the edit names and writes it back, which keeps the other
  // settings as they were.
  if (Failed(Setup().GetAccount(1, &a))) return Fail("the account was removed");
  policy::ApplyAccountEdit(edit, &a);
  return Stored(Setup().UpdateAccount(1, a), "the account record");
}

bool DaySimulator::GrantCommand(const std::vector<std::string>& w) {
  policy::ExtraTimeRecord g;
  // Starts from the stored record, so a field that the command does not set is written back
  // unchanged.
  if (Failed(Setup().GetExtraTime(1, &g))) return Fail("the account was removed");
  if (w.size() == 2 && w[1] == "none") {
    g.extraMinutes = 0;
    g.extraGrantedAt = g.extraRunsUntil = clock_.LocalNow();
    return Stored(Setup().SetExtraTime(1, g), "the grant");
  }
  // grant MINUTES pending [MINUTES_AGO] | grant MINUTES running MINUTES_LEFT
  int32_t minutes = 0, other = 0;
  if (w.size() < 3 || !ParseInt32(w[1], &minutes) || minutes < 0) {
    return Fail("grant MINUTES pending [MINUTES_AGO] | grant MINUTES running MINUTES_LEFT | none");
  }
  if (w[2] == "pending" && w.size() <= 4) {
    if (w.size() == 4 && (!ParseInt32(w[3], &other) || other < 0)) return Fail("bad minutes");
    g.extraMinutes = minutes;
    // A pending grant has equal start and end times. "grant 30 pending 10" at 15:00 puts both at
    // 14:50; without the last number both are the present time.
    g.extraGrantedAt = g.extraRunsUntil = clock_.FromSeconds(clock_.now - int64_t{other} * 60);
    return Stored(Setup().SetExtraTime(1, g), "the grant");
  }
  if (w[2] == "running" && w.size() == 4) {
    // More minutes left than granted would put the start in the future.
    if (!ParseInt32(w[3], &other) || other < 0 || other > minutes) return Fail("bad minutes");
    // "grant 30 running 20" at 15:00 means that 10 minutes are gone: it started at 14:50 and runs
    // until 15:20.
    const int64_t started = clock_.now - int64_t{minutes - other} * 60;
    g.extraMinutes = minutes;
    g.extraGrantedAt = clock_.FromSeconds(started);
    g.extraRunsUntil = clock_.FromSeconds(started + int64_t{minutes} * 60);
    return Stored(Setup().SetExtraTime(1, g), "the grant");
  }
  return Fail("grant MINUTES pending [MINUTES_AGO] | grant MINUTES running MINUTES_LEFT | none");
}

// "start" and "restart" do the same work and differ only in the printed word. A loop that still
// runs is dropped without a closing step of its own.
bool DaySimulator::Start(const char* what) {
  // A new process: a new hidden window on the same store, the process-wide value starts at 0.
  loop_.reset();
  runtime::SetLastShownMinutes(0);
  loop_ = std::make_unique<runtime::TickLoop>(*factory_, clock_, machine_);
  const runtime::WindowActions a = loop_->Start();
  if (kind_ == ComponentKind::kStore && loop_->tracker().client().HasComponent()) {
    // The runtime's clock watch: its instance takes its reference of the clocks now.
    Unlogged unlogged(Log());
    int32_t clockStatus = 0;
    loop_->tracker().client().GetClockStatus(&clockStatus);
  }
  // The first tick comes one full interval after the start.
  toNextTick_ = runtime::kTickSeconds;
  Print(Stamp() + " " + what + " status=" + std::to_string(Value(a.status)) +
        " timers=" + (loop_->timersOn() ? "on" : "off"));
  PrintCalls();
  if (stateEveryTick_) PrintState();
  return true;
}

// Ticks are handled only while a loop exists, its timers are on and no dialog of any kind is open.
bool DaySimulator::Ticking() const {
  return loop_ && loop_->timersOn() && loop_->openDialog() == runtime::Dialog::kNone;
}

void DaySimulator::Advance(int64_t seconds) {
  if (seconds < 0) return;
  // Goes from tick to tick and asks Ticking again each time, because a tick can open a dialog or
  // stop the timers. The clocks move before TimerTick, so the tick sees and prints its own time.
  while (Ticking() && seconds >= toNextTick_) {
    seconds -= toNextTick_;
    Pass(toNextTick_);
    toNextTick_ = runtime::kTickSeconds;
    TimerTick();
  }
  Pass(seconds);
  // While no tick can be handled, the timer's beats pass unseen; it keeps its rhythm.
  const int64_t sinceTick = runtime::kTickSeconds - toNextTick_ + seconds;
  toNextTick_ = runtime::kTickSeconds - sinceTick % runtime::kTickSeconds;
}

// Needs a running loop; Advance calls it only after Ticking has said so.
void DaySimulator::TimerTick() {
  const runtime::WindowActions a = loop_->OnAccountingTimer();
  Print(Stamp() + " tick request=" + RequestName(a.request) +
        " enableInternet=" + (a.enableInternet ? "1" : "0"));
  PrintCalls();
  if (stateEveryTick_) PrintState();
}

bool DaySimulator::Close(int32_t choice, int32_t minutesLeft) {
  if (openDialog() == 0) return Fail("no warning or lock dialog is open");
  const runtime::WindowActions a = loop_->OnDialogClosed(choice, minutesLeft);
  // Only when the loop sets its timers anew does the interval start over; otherwise the old rhythm
  // goes on.
  if (a.setTimers) toNextTick_ = runtime::kTickSeconds;
  Print(Stamp() + " close choice=" + std::to_string(choice) + " minutesLeft=" +
        std::to_string(minutesLeft) + " status=" + std::to_string(Value(a.status)) +
        " timers=" + (loop_->timersOn() ? "on" : "off"));
  PrintCalls();
  if (stateEveryTick_) PrintState();
  return true;
}

bool DaySimulator::LockAction() {
  if (openDialog() != 2) return Fail("no lock dialog is open");
  // The lock dialog carries out the lock mode with an instance of its own; the runtime ends.
  policy::PolicyClient dialogClient(clock_, machine_, policy::ClientVariant::RuntimeLockDialog());
  // Created through factory_, so the dialog's calls appear in the same log that PrintCalls shows
  // below.
  dialogClient.Create(*factory_);
  const HResult hr = dialogClient.ApplyLockAction(1);
  // From here on there is no loop: time still passes but nothing ticks, and "state" prints none
  // until the next start.
  loop_.reset();
  Print(Stamp() + " lock-action status=" + std::to_string(Value(FoldStatus(hr))) +
        " runtime=ended");
  PrintCalls();
  return true;
}

bool DaySimulator::AcceptClock(int32_t kind) {
  if (!loop_) return Fail("the runtime is not running");
  const int32_t status = Value(loop_->OnClockChangeAccepted(kind).status);
  Print(Stamp() + " accept-clock kind=" + std::to_string(kind) +
        " status=" + std::to_string(status));
  PrintCalls();
  if (stateEveryTick_) PrintState();
  return true;
}

// Looks for the text anywhere inside a single line, so "usedMinutes=3" is also found in
// "usedMinutes=30"; ExpectFields compares whole words instead. A miss is counted and the result is
// still true, which lets the scenario go on.
bool DaySimulator::Expect(const std::string& text, bool present) {
  if (text.empty()) return Fail("expect needs a text");
  bool found = false;
  for (const std::string& l : lastOutput_) {
    if (l.find(text) != std::string::npos) {
      found = true;
      break;
    }
  }
  if (found != present) {
    ++failed_;
    out_ << "FAILED line " << lineNumber_ << ": " << (present ? "expected" : "did not expect")
         << " \"" << text << "\"\n";
  }
  return true;
}

bool DaySimulator::ExpectFields(const std::vector<std::string>& w, bool present) {
  // Every FIELD=VALUE must be a whole word of one and the same line, in any order.
  if (w.size() < 2) return Fail(w[0] + " needs FIELD=VALUE words");
  // All words are checked before the search. Otherwise a mistyped field would match nothing and
  // let an expect-not-fields pass.
  for (size_t i = 1; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0) return Fail("not FIELD=VALUE: " + w[i]);
  }
  bool found = false;
  for (const std::string& l : lastOutput_) {
    const std::vector<std::string> words = Words(l);
    // Starts after the command word. Whole words are compared, so "usedMinutes=3" does not match
    // "usedMinutes=30".
    found = std::all_of(w.begin() + 1, w.end(), [&](const std::string& field) {
      return std::find(words.begin(), words.end(), field) != words.end();
    });
    // Without this stop, the next line would overwrite a match already found.
    if (found) break;
  }
  if (found != present) {
    ++failed_;
    std::string fields;
    for (size_t i = 1; i < w.size(); ++i) fields += (i > 1 ? " " : "") + w[i];
    out_ << "FAILED line " << lineNumber_ << ": " << (present ? "expected" : "did not expect")
         << " a line with " << fields << "\n";
  }
  return true;
}

}  // namespace vardel::simulator
