// The worker pool behind QXThreadedTaskManager.
//
// Every task gets a sequence number. A whenAllDone block counts the tasks added before
// it that have not ended yet and runs on the worker that ends the last of them. Progress
// reports are serialised (reportMutex) so that a receiver sees a fraction that never
// goes down, even while tasks are still being added.

#include "platform/kit/QXThreadedTaskManager.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Task {
  std::uint64_t seq;
  double weight;
  std::function<void()> run;
};

struct Waiter {
  std::uint64_t before;     // awaits the tasks with seq < before
  std::uint64_t remaining;  // how many of them have not ended
  std::function<void()> block;
};

void runLogged(const std::function<void()>& f, const char* what) {
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << "QXThreadedTaskManager: " << what << " threw: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "QXThreadedTaskManager: " << what << " threw\n";
  }
}

}  // namespace

struct QXThreadedTaskManager::State {
  QXProgress* progress = nullptr;

  std::mutex reportMutex;  // serialises progress reports; guards lastFraction. Taken before mutex.
  double lastFraction = 0;

  std::mutex mutex;                       // guards every field below
  std::condition_variable workAvailable;  // a task was queued, or stopping was set
  std::condition_variable settledCv;      // a task has fully ended (report and blocks done)
  std::deque<Task> queue;
  std::vector<Waiter> waiters;
  std::uint64_t added = 0;     // tasks added (also the next seq)
  std::uint64_t finished = 0;  // tasks whose block returned
  std::uint64_t settled = 0;   // tasks whose report and whenAllDone blocks are done too
  double addedWeight = 0, finishedWeight = 0;
  bool stopping = false;
  std::vector<std::thread::id> workerIds;
  std::vector<std::thread> threads;

  bool onWorker() {
    std::lock_guard lock(mutex);
    return std::find(workerIds.begin(), workerIds.end(), std::this_thread::get_id()) !=
           workerIds.end();
  }

  static void work(std::shared_ptr<State> self) {
    State& s = *self;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.workAvailable.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
      if (s.queue.empty()) return;  // stopping, and nothing left to run
      Task task = std::move(s.queue.front());
      s.queue.pop_front();
      lock.unlock();
      runLogged(task.run, "a task");
      task.run = nullptr;
      s.taskEnded(task);
      lock.lock();
    }
  }

  void taskEnded(const Task& task) {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard report(reportMutex);
      double fraction;
      std::string text;
      {
        std::lock_guard lock(mutex);
        ++finished;
        finishedWeight += task.weight;
        for (auto it = waiters.begin(); it != waiters.end();) {
          if (task.seq < it->before && --it->remaining == 0) {
            ready.push_back(std::move(it->block));
            it = waiters.erase(it);
          } else {
            ++it;
          }
        }
        if (finished == added)
          fraction = 1.0;  // exact, whatever the rounding of the weight sums
        else if (addedWeight > 0)
          fraction = std::clamp(finishedWeight / addedWeight, 0.0, 1.0);
        else
          fraction = double(finished) / double(added);
        text = "Analyzing cluster " + std::to_string(finished) + "/" + std::to_string(added);
      }
      // Tasks added after earlier ones ended make the raw fraction drop; never show that.
      lastFraction = std::max(lastFraction, fraction);
      if (progress)
        runLogged([&] { progress->progress(lastFraction, text); }, "the progress receiver");
    }
    for (auto& block : ready) runLogged(block, "a whenAllDone block");
    std::lock_guard lock(mutex);
    ++settled;
    settledCv.notify_all();
  }
};

QXThreadedTaskManager::QXThreadedTaskManager(int threadsN, QXProgress* progress)
    : state_(std::make_shared<State>()) {
  state_->progress = progress;
  const int n = std::max(threadsN, 1);
  std::lock_guard lock(state_->mutex);
  for (int i = 0; i < n; ++i) {
    state_->threads.emplace_back(&State::work, state_);
    state_->workerIds.push_back(state_->threads.back().get_id());
  }
}

QXThreadedTaskManager::~QXThreadedTaskManager() {
  State& s = *state_;
  if (s.onWorker()) {
    // Destroyed from one of our own tasks or blocks (e.g. a whenAllDone block that drops
    // the last owner): that worker cannot wait for itself. The workers keep the state,
    // run what is still queued and then end on their own.
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    s.workAvailable.notify_all();
    for (auto& t : s.threads) t.detach();
    return;
  }
  waitUntilAllDone();
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    s.workAvailable.notify_all();
  }
  for (auto& t : s.threads) t.join();
}

void QXThreadedTaskManager::addTask(double weight, std::function<void()> task) {
  if (!std::isfinite(weight) || weight < 0) weight = 0;
  if (!task) task = [] {};
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.queue.push_back(Task{s.added++, weight, std::move(task)});
  s.addedWeight += weight;
  s.workAvailable.notify_one();
}

void QXThreadedTaskManager::whenAllDone(std::function<void()> block) {
  if (!block) return;
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    const std::uint64_t pending = s.added - s.finished;
    if (pending > 0) {
      s.waiters.push_back(Waiter{s.added, pending, std::move(block)});
      return;
    }
  }
  runLogged(block, "a whenAllDone block");
}

void QXThreadedTaskManager::waitUntilAllDone() {
  State& s = *state_;
  if (s.onWorker())
    throw std::logic_error("QXThreadedTaskManager: waitUntilAllDone on one of its own workers");
  std::unique_lock lock(s.mutex);
  s.settledCv.wait(lock, [&] { return s.settled == s.added; });
}
