#pragma once
// The service's end of the beat channel (common/policy/win32/runtime_beat_pipe.h): a few
// overlapped instances of a pipe under a name made anew whenever the channel opens, published
// in the registry once the pipe exists; each instance waits for a client. The keeper's thread waits on
// their events together with everything else and hands each signalled one back here; nothing
// polls. A client is asked for its process id (GetNamedPipeClientProcessId) as soon as it
// connects: one that is not a runtime the keeper holds is dropped before anything is read, so
// a decoy's beats count for nothing and cannot hold an instance. A held runtime that connects
// and writes nothing is dropped after kReadWaitMs.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"

namespace vardel::component::win {

class BeatChannel {
 public:
  static constexpr int kInstances = 4;
  static constexpr int64_t kReadWaitMs = 2000;
  static constexpr int64_t kNever = INT64_MAX;

  // Who may beat, and what a beat does: the keeper's side.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual bool Holds(DWORD processId) = 0;
    virtual void Beat(DWORD processId, int64_t nowMs) = 0;
  };

  BeatChannel();
  ~BeatChannel();  // cancels what is pending and closes the instances
  BeatChannel(const BeatChannel&) = delete;
  BeatChannel& operator=(const BeatChannel&) = delete;

  // Creates the instances that are not open (the name stays while any is). When none is, the
  // channel opens under a new name:
  // the first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE (a pipe of that name made by
  // anyone else first is not joined), then the name is published; a name that cannot be
  // published closes the channel again (no runtime could find it). True when it listens.
  bool Listen();
  bool listening() const;
  bool full() const;  // every instance open
  const std::wstring& name() const { return name_; }
  // The events of the open instances, in the order OnSignalled takes them.
  std::vector<HANDLE> Events() const;
  // The event at `index` of the last Events() was signalled: the instance's connection goes on
  // (asked for its process, read, its beat given to the sink), then it waits for the next.
  void OnSignalled(size_t index, Sink& sink, int64_t nowMs);
  // Drops the clients that connected and wrote nothing in time; answers when the next one is
  // due (kNever: none is being read).
  int64_t Expire(int64_t nowMs);

 private:
  struct Instance;
  void Accept(Instance& instance);
  void Restart(Instance& instance);
  std::vector<Instance*> Open() const;

  bool Create(Instance& instance, bool first);
  void Close();

  std::wstring name_;
  std::vector<std::unique_ptr<Instance>> instances_;
};

}  // namespace vardel::component::win
