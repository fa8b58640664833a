#pragma once
// A pool of N worker threads that runs added tasks in any order, reports progress
// by the weight of finished tasks, and calls a block once every task has ended.

#include <functional>
#include <memory>

#include "platform/kit/Progress.h"

class QXThreadedTaskManager {
 public:
  // threadsN below 1 runs on one thread. progress may be null; it is called from workers.
  QXThreadedTaskManager(int threadsN, QXProgress* progress);
  // Waits for the tasks already added, then stops the workers.
  ~QXThreadedTaskManager();
  QXThreadedTaskManager(const QXThreadedTaskManager&) = delete;
  QXThreadedTaskManager& operator=(const QXThreadedTaskManager&) = delete;

  // weight: the relative cost of the task, for the progress fraction.
  void addTask(double weight, std::function<void()> task);
  // Called once, on a worker (or at once on the caller when nothing is pending),
  // after every task added before this call has ended. Tasks added later are not awaited.
  void whenAllDone(std::function<void()> block);
  // Blocks until every added task has ended.
  void waitUntilAllDone();

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the workers, which outlive no manager call
};
