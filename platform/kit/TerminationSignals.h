#pragma once
// The signals that end a process by default and that it may handle: hang-up, interrupt, quit,
// terminate, a broken pipe, the user signals, the alarms and profiling timers, the CPU-time
// and file-size limits, and the real-time signals. Taken by a thread of their own (sigwait),
// they let a process stop its work and remove its temporary files instead of dying with them.
// The faults (segmentation, bus, arithmetic, abort) are left to the system.
//
// Blocked, a broken pipe or a write past the file-size limit is a failed write (EPIPE, EFBIG)
// for the thread that made it, reported like any other write error.

#include <spawn.h>

#include <functional>
#include <vector>

namespace TerminationSignals {

// The signals handled, by number.
const std::vector<int>& handled();

// Blocks them in the calling thread and so in every thread it starts later. Call it first in
// main, before any thread exists.
void block();

// block(), then a thread that waits for them: the first calls onSignal(number) on that
// thread (to stop the work and let the process end on its own); a second one removes the
// temporaries still held (Temporaries::removeHeld) and ends the process at once with status
// 128 + its number. Call once.
void watch(std::function<void(int)> onSignal);

// The spawn attributes of a program this process starts: an empty signal mask, so that the
// signals blocked here end the child as they normally would.
class ChildAttributes {
 public:
  ChildAttributes();
  ~ChildAttributes();
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace TerminationSignals
