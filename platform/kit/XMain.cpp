// The main-thread dispatcher: blocks go to an installed executor (the desktop app's
// GUI thread) or, headless, into a time-ordered queue that runLoop()/processPending()
// drain on the thread that calls them.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kit/Dispatch.h"

namespace XMain {
namespace {

using Clock = std::chrono::steady_clock;

// Orders queued blocks by due time, then by the order they were posted.
struct DueKey {
  Clock::time_point due;
  std::uint64_t seq;
  bool operator<(const DueKey& o) const { return due != o.due ? due < o.due : seq < o.seq; }
};

Clock::time_point dueAfter(double seconds) {
  const auto now = Clock::now();
  if (!(seconds > 0)) return now;  // also NaN
  // Beyond a year the block is as good as never due; avoids overflowing the clock.
  const double capped = std::min(seconds, 365.0 * 24 * 3600);
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
}

// Hands blocks posted with a delay to the executor once they are due (only used while an
// executor is installed; the headless queue keeps due times itself).
class DelayLine {
 public:
  void post(Clock::time_point due, Block block) {
    std::lock_guard lock(mutex_);
    pending_.emplace(DueKey{due, nextSeq_++}, std::move(block));
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();  // lives as long as the process
    }
    cv_.notify_one();
  }

 private:
  void run();

  std::mutex mutex_;  // guards pending_, nextSeq_, started_
  std::condition_variable cv_;
  std::map<DueKey, Block> pending_;
  std::uint64_t nextSeq_ = 0;
  bool started_ = false;
};

struct State {
  std::mutex mutex;            // guards every field below
  std::condition_variable cv;  // signalled when a block is queued or quit() is called
  Executor executor;
  std::map<DueKey, Block> queue;  // the headless queue
  std::uint64_t nextSeq = 0;
  bool quitRequested = false;
  bool mainMarked = false;
  std::thread::id mainThread;
  DelayLine delayLine;
};

// Never destroyed: detached helper threads and late posts may touch it during exit.
State& state() {
  static State* s = new State;
  return *s;
}

void runGuarded(const Block& block) {
  try {
    block();
  } catch (const std::exception& e) {
    std::cerr << "XMain: a block threw: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "XMain: a block threw\n";
  }
}

// Posts for the main thread: to the executor when one is installed, else to the queue.
void postToMain(Clock::time_point due, Block block) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (s.executor) {
    Executor executor = s.executor;
    lock.unlock();
    if (due <= Clock::now())
      executor(std::move(block));
    else
      s.delayLine.post(due, std::move(block));
    return;
  }
  s.queue.emplace(DueKey{due, s.nextSeq++}, std::move(block));
  s.cv.notify_all();
}

void DelayLine::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const auto due = pending_.begin()->first.due;
    if (Clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    Block block = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    lock.unlock();
    postToMain(Clock::time_point::min(),
               std::move(block));  // to the executor (or queue, if removed)
    lock.lock();
  }
}

// Takes the blocks due now out of the queue (in order). Requires the state lock.
std::vector<Block> takeDue(State& s) {
  std::vector<Block> due;
  const auto now = Clock::now();
  while (!s.queue.empty() && s.queue.begin()->first.due <= now) {
    due.push_back(std::move(s.queue.begin()->second));
    s.queue.erase(s.queue.begin());
  }
  return due;
}

}  // namespace

void setExecutor(Executor executor) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.executor = std::move(executor);
}

void markCurrentThreadAsMain() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.mainMarked = true;
  s.mainThread = std::this_thread::get_id();
}

bool isMainThread() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.mainMarked && s.mainThread == std::this_thread::get_id();
}

void execute(bool async, Block block) {
  if (!block) return;
  if (async) {
    postToMain(Clock::time_point::min(), std::move(block));
    return;
  }
  State& s = state();
  bool inline_;
  {
    std::lock_guard lock(s.mutex);
    const bool onMain = s.mainMarked && s.mainThread == std::this_thread::get_id();
    // Without an executor and without a main thread nobody would ever run the block.
    inline_ = onMain || (!s.executor && !s.mainMarked);
  }
  if (inline_) {
    block();
    return;
  }
  // Waits for the main thread; if the main thread never runs its loop this waits forever.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  postToMain(Clock::time_point::min(), [block = std::move(block), done] {
    try {
      block();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  finished.get();  // rethrows what the block threw
}

void execute(double afterSeconds, Block block) {
  if (!block) return;
  postToMain(dueAfter(afterSeconds), std::move(block));
}

void runLoop() {
  markCurrentThreadAsMain();
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.quitRequested) {
      s.quitRequested = false;
      return;
    }
    std::vector<Block> due = takeDue(s);
    if (due.empty()) {
      if (s.queue.empty())
        s.cv.wait(lock);
      else
        s.cv.wait_until(lock, s.queue.begin()->first.due);
      continue;
    }
    lock.unlock();
    for (const Block& b : due) runGuarded(b);
    lock.lock();
  }
}

void quit() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.quitRequested = true;
  s.cv.notify_all();
}

int processPending(double timeoutSeconds) {
  markCurrentThreadAsMain();
  State& s = state();
  const auto deadline = dueAfter(timeoutSeconds);
  std::unique_lock lock(s.mutex);
  std::vector<Block> due = takeDue(s);
  while (due.empty()) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    auto wakeAt = deadline;
    if (!s.queue.empty()) wakeAt = std::min(wakeAt, s.queue.begin()->first.due);
    s.cv.wait_until(lock, wakeAt);
    due = takeDue(s);
  }
  lock.unlock();
  // Blocks that these blocks post run at the next call, so a block that re-posts itself
  // cannot keep this call from returning.
  for (const Block& b : due) runGuarded(b);
  return static_cast<int>(due.size());
}

}  // namespace XMain
