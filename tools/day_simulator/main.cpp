// day_simulator: runs a scenario of a simulated day against the usage tracker and prints its
// timeline. Usage: day_simulator [--component scripted|store] SCENARIO_FILE (or - for stdin).
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/day_simulator/day_simulator.h"

int main(int argc, char** argv) {
  using vardel::simulator::ComponentKind;
  ComponentKind kind = ComponentKind::kScripted;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--component" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value == "scripted") {
        kind = ComponentKind::kScripted;
      } else if (value == "store") {
        kind = ComponentKind::kStore;
      } else {
        std::cerr << "day_simulator: --component is scripted or store\n";
        return 2;
      }
    } else if (file.empty()) {
      file = arg;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::cerr << "usage: day_simulator [--component scripted|store] SCENARIO_FILE|-\n";
    return 2;
  }
  // Output piped into a program that stops reading (head) must not end the run before the
  // store's folder is removed.
  std::signal(SIGPIPE, SIG_IGN);
  vardel::simulator::DaySimulator simulator(std::cout, kind);
  if (file == "-") return simulator.Run(std::cin);
  std::ifstream in(file);
  if (!in) {
    std::cerr << "day_simulator: cannot read " << file << "\n";
    return 2;
  }
  return simulator.Run(in);
}
