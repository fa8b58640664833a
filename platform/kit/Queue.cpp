// The background queues: pools of threads that grow while every worker is busy (blocks
// may wait, e.g. in TimeOut) up to a cap, and whose idle threads retire after a while.
// The utility pool's threads run at a lower scheduling priority for their whole life
// (an unprivileged thread cannot raise its priority back, so they are never reused for
// ordinary work).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/kit/Dispatch.h"

namespace Queue {
namespace {

using namespace std::chrono_literals;
constexpr auto kIdleRetire = 10s;

class Pool {
 public:
  explicit Pool(int niceness = 0)
      : cap_(std::max(32u, 8 * std::thread::hardware_concurrency())), niceness_(niceness) {}

  void execute(bool fast, std::function<void()> block) {
    std::lock_guard lock(mutex_);
    auto& queue = fast ? fast_ : slow_;
    queue.push_back(std::move(block));
    const std::size_t queued = fast_.size() + slow_.size();
    if (idle_ < queued && threads_ < cap_) {
      ++threads_;
      try {
        // Detached: the pool is never destroyed, so a worker never outlives its state.
        std::thread([this] { work(); }).detach();
      } catch (...) {
        // No thread to be had (out of memory or of threads): a worker there is takes the
        // block in turn; with none, the caller hears of it instead of waiting for ever.
        --threads_;
        if (threads_ == 0) {
          queue.pop_back();
          throw;
        }
      }
    }
    cv_.notify_one();
  }

 private:
  void work() {
    if (niceness_ != 0) {
      // Linux keeps a nice value per thread: this one alone yields to the others.
      const id_t self = id_t(::gettid());
      errno = 0;
      const int now = ::getpriority(PRIO_PROCESS, self);
      if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(now + niceness_, 19));
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      if (fast_.empty() && slow_.empty()) {
        ++idle_;
        const bool woken =
            cv_.wait_for(lock, kIdleRetire, [this] { return !fast_.empty() || !slow_.empty(); });
        --idle_;
        if (!woken) {
          --threads_;
          return;
        }
      }
      auto& from = fast_.empty() ? slow_ : fast_;
      std::function<void()> block = std::move(from.front());
      from.pop_front();
      lock.unlock();
      try {
        block();
      } catch (const std::exception& e) {
        std::cerr << "Queue: a block threw: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "Queue: a block threw\n";
      }
      block = nullptr;  // release what the block holds before taking the lock
      lock.lock();
    }
  }

  const unsigned cap_;
  const int niceness_;  // added to a new worker's nice value
  std::mutex mutex_;            // guards fast_, slow_, threads_, idle_
  std::condition_variable cv_;  // signalled when a block is queued
  std::deque<std::function<void()>> fast_, slow_;
  unsigned threads_ = 0;  // workers alive
  unsigned idle_ = 0;     // workers waiting for a block
};

// Never destroyed: detached workers use them until exit.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

Pool& utilityPool() {
  static Pool* p = new Pool(5);
  return *p;
}

}  // namespace

void execute(bool fast, std::function<void()> block) {
  if (!block) return;
  pool().execute(fast, std::move(block));
}

void executeUtility(std::function<void()> block) {
  if (!block) return;
  utilityPool().execute(true, std::move(block));
}

}  // namespace Queue
