// The background queue: a pool of threads that grows while every worker is busy (blocks
// may wait, e.g. in TimeOut) up to a cap, and whose idle threads retire after a while.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/kit/Dispatch.h"

namespace Queue {
namespace {

using namespace std::chrono_literals;
constexpr auto kIdleRetire = 10s;

class Pool {
 public:
  Pool() : cap_(std::max(32u, 8 * std::thread::hardware_concurrency())) {}

  void execute(bool fast, std::function<void()> block) {
    std::lock_guard lock(mutex_);
    (fast ? fast_ : slow_).push_back(std::move(block));
    const std::size_t queued = fast_.size() + slow_.size();
    if (idle_ < queued && threads_ < cap_) {
      ++threads_;
      // Detached: the pool is never destroyed, so a worker never outlives its state.
      std::thread([this] { work(); }).detach();
    }
    cv_.notify_one();
  }

 private:
  void work() {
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
  std::mutex mutex_;            // guards fast_, slow_, threads_, idle_
  std::condition_variable cv_;  // signalled when a block is queued
  std::deque<std::function<void()>> fast_, slow_;
  unsigned threads_ = 0;  // workers alive
  unsigned idle_ = 0;     // workers waiting for a block
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: detached workers use it until exit
  return *p;
}

}  // namespace

void execute(bool fast, std::function<void()> block) {
  if (!block) return;
  pool().execute(fast, std::move(block));
}

}  // namespace Queue
