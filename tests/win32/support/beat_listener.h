#pragma once
// Stands where the policy service's end of the beat channel stands: a thread of the test's that
// creates a beat pipe (common/policy/win32/runtime_beat_pipe.h), publishes its name as the
// service does and records every message with its sender's process id and when it came, so
// that a test can see what a runtime sends. Only while no policy service runs (a starting
// service publishes its own name); the published name is removed at the end.
#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base/win32/raii.h"

namespace vardel::testing {

class BeatListener {
 public:
  struct Beat {
    DWORD pid = 0;
    std::chrono::steady_clock::time_point at;
    bool valid = false;  // a well-formed beat message
  };

  BeatListener();
  ~BeatListener();  // stops the thread
  BeatListener(const BeatListener&) = delete;
  BeatListener& operator=(const BeatListener&) = delete;

  // False when the pipe could not be made or its name not published.
  bool listening() const { return static_cast<bool>(pipe_) && published_; }
  std::vector<Beat> From(DWORD pid) const;

 private:
  void Run();

  std::wstring name_;
  win::UniqueFileHandle pipe_;
  bool published_ = false;
  mutable std::mutex mutex_;
  std::vector<Beat> beats_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vardel::testing
