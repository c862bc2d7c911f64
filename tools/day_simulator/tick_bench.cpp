// tick_bench: what one accounting tick costs, and how long a whole simulated day of ticks
// (2,880 at 30 seconds) takes, against the scripted component and against the real store (a
// fresh SQLite file in a temporary folder). Prints figures; it is not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "tools/day_simulator/day_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using vardel::simulator::ComponentKind;
constexpr int kTicksPerDay = 2880;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

const char kDay[] =
    "timezone CET-1CEST,M3.5.0,M10.5.0/3\n"
    "account limit weekday 480\n"
    "account window weekday 22:00 07:00\n"
    "account window weekend 22:00 07:00\n"
    "at 2026-12-15 07:00\n";

void Load(vardel::simulator::DaySimulator& sim) {
  if (!sim.error().empty()) {
    std::fprintf(stderr, "tick_bench: %s\n", sim.error().c_str());
    std::exit(1);
  }
  std::string line;
  for (const char* p = kDay; *p; ++p) {
    if (*p == '\n') {
      sim.Execute(line);
      line.clear();
    } else {
      line += *p;
    }
  }
}

const char* Name(ComponentKind kind) {
  return kind == ComponentKind::kStore ? "real store" : "scripted component";
}

// One tick: the tracker alone, in the allowance phase, each tick timed on its own.
void TickCost(ComponentKind kind) {
  std::ostream null(nullptr);
  vardel::simulator::DaySimulator sim(null, kind);
  Load(sim);
  sim.Execute("at 2026-12-15 07:30");
  sim.Execute("start");
  vardel::runtime::UsageTracker& tracker = *sim.tracker();
  std::vector<double> samples;
  for (int i = 0; i < 900; ++i) {  // 7.5 hours of the allowance
    sim.Pass(vardel::runtime::kTickSeconds);
    const auto start = Clock::now();
    tracker.RunAccountingTick(0, 1);
    samples.push_back(Micros(Clock::now() - start));
  }
  std::printf("tick (%s): median %.2f us, p90 %.2f us, max %.2f us over %zu ticks\n", Name(kind),
              Percentile(samples, 0.5), Percentile(samples, 0.9), Percentile(samples, 1.0),
              samples.size());
}

// A whole day through the simulator: 2,880 timer ticks from 07:00, with the hidden window's
// part of each tick and the timeline formatted (into a discarded stream). Warnings are
// dismissed at once and every lock is answered with "Rest of the day".
void WholeDay(ComponentKind kind) {
  std::ostream null(nullptr);
  vardel::simulator::DaySimulator sim(null, kind);
  Load(sim);
  sim.Execute("start");
  int ticks = 0;
  int warnings = 0;
  int locks = 0;
  const auto start = Clock::now();
  while (ticks < kTicksPerDay) {
    sim.Execute("tick");
    ++ticks;
    if (sim.openDialog() == 1) {
      ++warnings;
      sim.Execute("close 0 0");
    } else if (sim.openDialog() == 2) {
      ++locks;
      sim.Execute("close 8 0");
    }
  }
  const double ms = Micros(Clock::now() - start) / 1000.0;
  std::printf("whole day (%d ticks, %s): %.1f ms; %d warnings, %d locks, %zu component calls\n",
              ticks, Name(kind), ms, warnings, locks, sim.calls().size());
}

}  // namespace

int main() {
  for (ComponentKind kind : {ComponentKind::kScripted, ComponentKind::kStore}) {
    TickCost(kind);
    WholeDay(kind);
  }
  return 0;
}
