#pragma once
// Stands where the policy service's end of the beat channel stands: a thread of the test's that
// creates the runtime's beat pipe (common/policy/win32/runtime_beat_pipe.h) and records every
// message with its sender's process id and when it came, so that a test can see what a runtime
// sends. Only while no policy service runs (the service holds the pipe's name then).
#include <windows.h>

#include <chrono>
#include <mutex>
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

  // False when the pipe could not be made (its name taken).
  bool listening() const { return static_cast<bool>(pipe_); }
  std::vector<Beat> From(DWORD pid) const;

 private:
  void Run();

  win::UniqueFileHandle pipe_;
  mutable std::mutex mutex_;
  std::vector<Beat> beats_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vardel::testing
