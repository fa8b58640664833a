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
  // Waits for the tasks already added, then stops the workers. When it runs on one of its
  // own workers (a task or a whenAllDone block dropped the last owner) it cannot wait:
  // the workers then finish the queued tasks on their own and end.
  ~QXThreadedTaskManager();
  QXThreadedTaskManager(const QXThreadedTaskManager&) = delete;
  QXThreadedTaskManager& operator=(const QXThreadedTaskManager&) = delete;

  // weight: the relative cost of the task, for the progress fraction. After each task the
  // receiver hears finished weight / added weight (never less than an earlier report; 1.0
  // when every added task has ended) and "Analyzing cluster k/n". A task that throws is
  // logged and counts as ended.
  void addTask(double weight, std::function<void()> task);
  // Called once, on a worker (or at once on the caller when nothing is pending),
  // after every task added before this call has ended. Tasks added later are not awaited.
  void whenAllDone(std::function<void()> block);
  // Blocks until every added task has ended. Throws std::logic_error on a worker of its own.
  void waitUntilAllDone();

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the workers, which outlive no manager call
};
