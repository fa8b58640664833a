// A bounded wait for a block that runs on the background queue.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/kit/Dispatch.h"

namespace TimeOut {

bool execute(double withSeconds, std::function<void()> block) {
  if (!block) return true;
  // Shared with the block's thread, which may finish long after this call returned.
  struct Done {
    std::mutex mutex;  // guards ended
    std::condition_variable cv;
    bool ended = false;
  };
  auto done = std::make_shared<Done>();
  Queue::execute(true, [done, block = std::move(block)] {
    struct MarkEnded {  // also when the block throws (the queue logs it)
      Done& d;
      ~MarkEnded() {
        std::lock_guard lock(d.mutex);
        d.ended = true;
        d.cv.notify_all();
      }
    } mark{*done};
    block();
  });
  std::unique_lock lock(done->mutex);
  const auto ended = [&] { return done->ended; };
  if (std::isnan(withSeconds) || withSeconds <= 0) return done->ended;
  if (withSeconds > 365.0 * 24 * 3600) {
    done->cv.wait(lock, ended);
    return true;
  }
  return done->cv.wait_for(lock, std::chrono::duration<double>(withSeconds), ended);
}

}  // namespace TimeOut
