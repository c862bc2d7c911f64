#pragma once
// An engine over a fresh store in a temporary folder, with a settable clock and recording ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "component/engine.h"
#include "component/recording_seams.h"
#include "tests/fakes/fake_system.h"

namespace vardel::component {

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/vardel-store-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    clock.SetLocal(2026, 3, 2, 10, 0);  // a Monday
    env.clock = &clock;
    env.clockSense = &sense;
    env.osActions = &actions;
    env.protector = &protector;
    UseTestPasswordHashing(&env);
    env.service = &service;
    engine = NewEngine();
  }

  std::unique_ptr<Engine> NewEngine() {
    auto e = std::make_unique<Engine>(StorePath(), OpenMode::kCreateIfMissing, env);
    EXPECT_EQ(e->Open(), kSOk);
    return e;
  }
  std::string StorePath() const { return folder.path() + "/policy.db"; }

  // How many of the store's files (the file and its write-ahead log) hold these bytes.
  int FilesHolding(const std::string& bytes) const {
    int found = 0;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream file(StorePath() + suffix, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(file)), {});
      found += content.find(bytes) != std::string::npos;
    }
    return found;
  }

  // Moves the wall clock and the monotonic clock together, as time passing does.
  void Pass(int64_t seconds) {
    clock.Advance(seconds);
    sense.monotonicMs += seconds * 1000;
  }

  int32_t AddKidsPc() {
    policy::AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), u"KIDS-PC");
    int32_t id = 0;
    EXPECT_EQ(engine->AddAccount(r, &id), kSOk);
    return id;
  }

  TempFolder folder;
  testing::FakeClock clock;
  FakeClockSense sense;
  RecordingOsActions actions;
  TestProtector protector;
  FakeServiceControl service;
  EngineEnvironment env;
  std::unique_ptr<Engine> engine;
};

}  // namespace vardel::component
