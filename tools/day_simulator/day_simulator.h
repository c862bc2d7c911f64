#pragma once
// DaySimulator: runs the runtime's usage tracker and tick evaluation on a virtual clock against a
// policy component, driven by a line-oriented scenario, and prints a timeline. The format of
// scenarios and of the timeline is in docs/day-simulator.md.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "component/engine.h"
#include "component/recording_seams.h"
#include "runtime/tick_loop.h"
#include "runtime/usage_tracker.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::simulator {

enum class ComponentKind { kScripted, kStore };

class DaySimulator {
 public:
  DaySimulator(std::ostream& out, ComponentKind kind = ComponentKind::kScripted);
  ~DaySimulator();

  // Runs a whole scenario. 0 when every line ran and every expectation held; 1 when an
  // expectation failed; 2 for a line that cannot be run.
  int Run(std::istream& scenario);
  // Runs one line; false with error set when it cannot be run.
  bool Execute(const std::string& line);
  const std::string& error() const { return error_; }
  int failedExpectations() const { return failed_; }

  // The dialog a tick request opened: 0 none, 1 a warning, 2 a lock.
  int openDialog() const;
  // The scripted component's state (scripted mode only).
  policy::ScriptedState& store() { return state_; }
  // Every component call logged so far, in either mode.
  const std::vector<std::string>& calls() const;
  // The folder of the real store (store mode): made at the start, removed at the end.
  const std::string& storeFolder() const { return storeFolder_; }
  // The clock of the simulated PC: it stands still until the scenario moves it; local time in
  // the process's time zone (the scenario's "timezone").
  testing::FakeClock& clock() { return clock_; }
  // Time passes: the wall clock and the monotonic clock move together (setting the clock moves
  // the wall clock alone).
  void Pass(int64_t seconds);
  runtime::UsageTracker* tracker() { return loop_ ? &loop_->tracker() : nullptr; }

 private:
  bool Fail(const std::string& message);
  void Print(const std::string& line);
  void PrintCalls();
  void PrintState();
  void PrintStore();
  std::string Stamp();
  std::vector<std::string>& Log();
  // The component the scenario's setup lines go through, unlogged: a scripted instance, or an
  // engine of its own on the real store.
  policy::PolicyComponent& Setup();
  bool Stored(HResult hr, const std::string& what);
  bool OpenStore();

  bool Start(const char* what);
  bool Ticking() const;
  void Advance(int64_t seconds);
  void SetTimeZone(const char* tz);
  void TimerTick();
  bool SetLocal(int year, int month, int day, int hour, int minute, int second);

  bool AccountCommand(const std::vector<std::string>& words);
  bool GrantCommand(const std::vector<std::string>& words);
  bool SetupCommand(const std::vector<std::string>& words, bool* handled);
  bool UsedCommand(int32_t minutes);
  bool ClockStatusCommand(int32_t status);
  bool Close(int32_t choice, int32_t minutesLeft);
  bool LockAction();
  bool AcceptClock(int32_t kind);
  bool Expect(const std::string& text, bool present);
  bool ExpectFields(const std::vector<std::string>& words, bool present);

  std::ostream& out_;
  ComponentKind kind_;
  testing::FakeClock clock_;
  testing::FakeMachine machine_;
  policy::ScriptedState state_;
  policy::ScriptedFactory scriptedFactory_{state_};
  policy::ScriptedComponent scriptedSetup_{state_};

  // The real store: a fresh file in a temporary folder, its engines on the virtual clock.
  std::string storeFolder_;
  // The virtual monotonic clock, and the scenario's time zone at the virtual clock's time.
  component::ProcessZoneClockSense clockSense_{&clock_};
  component::RecordingOsActions osActions_;
  component::TestProtector protector_;
  component::FakeServiceControl service_;
  std::unique_ptr<component::EngineFactory> engineFactory_;
  std::vector<std::string> storeCalls_;
  std::unique_ptr<policy::ComponentFactory> loggingFactory_;
  std::unique_ptr<policy::PolicyComponent> storeSetup_;
  // The latest wall time at which the runtime wrote to the store.
  int64_t lastWriteWall_ = 0;

  policy::ComponentFactory* factory_ = &scriptedFactory_;
  // The hidden window's decisions; null while no runtime runs.
  std::unique_ptr<runtime::TickLoop> loop_;

  int64_t toNextTick_ = runtime::kTickSeconds;
  enum class CallFilter { kAll, kWrites, kNone } calls_ = CallFilter::kWrites;
  bool stateEveryTick_ = false;
  size_t callsPrinted_ = 0;

  std::vector<std::string> lastOutput_;  // lines printed since the last command that was no check
  int lineNumber_ = 0;
  int failed_ = 0;
  std::string error_;
};

}  // namespace vardel::simulator
