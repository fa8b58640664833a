// A timer thread that posts the block to the main thread at a steady cadence. A tick is
// not posted while the previous one still waits to run, so a busy or absent main loop
// does not pile up ticks.

#include "platform/kit/QXTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kit/Dispatch.h"

struct QXTimer::State {
  std::function<void()> block;
  std::chrono::steady_clock::duration interval;
  std::atomic<bool> stopped{false};
  std::atomic<bool> tickPending{false};  // a posted tick has not run yet

  std::mutex mutex;  // guards wake-ups of the timer thread (with stopped)
  std::condition_variable cv;
  std::mutex threadMutex;  // guards thread (stop() may be called from several threads)
  std::thread thread;

  static void run(std::shared_ptr<State> self) {
    State& s = *self;
    auto next = std::chrono::steady_clock::now() + s.interval;
    std::unique_lock lock(s.mutex);
    while (!s.cv.wait_until(lock, next, [&] { return s.stopped.load(); })) {
      const auto now = std::chrono::steady_clock::now();
      while (next <= now) next += s.interval;  // skip ticks missed, keep the cadence
      if (s.tickPending.exchange(true)) continue;
      XMain::execute(true, [weak = std::weak_ptr<State>(self)] {
        auto state = weak.lock();
        if (!state) return;
        state->tickPending = false;
        if (!state->stopped) state->block();
      });
    }
  }
};

QXTimer::QXTimer(double intervalSeconds, std::function<void()> block)
    : state_(std::make_shared<State>()) {
  // At least a millisecond: a zero or invalid interval would only spin.
  const double seconds = std::isfinite(intervalSeconds) ? std::max(intervalSeconds, 0.001) : 1.0;
  state_->interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::min(seconds, 1e7)));
  state_->block = std::move(block);
  if (!state_->block) return;
  std::lock_guard lock(state_->threadMutex);
  state_->thread = std::thread(&State::run, state_);
}

QXTimer::~QXTimer() {
  stop();
}

void QXTimer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->cv.notify_all();
  std::lock_guard lock(state_->threadMutex);
  if (state_->thread.joinable()) {
    if (state_->thread.get_id() == std::this_thread::get_id())
      state_->thread.detach();  // cannot happen through the public interface; be safe
    else
      state_->thread.join();
  }
}
