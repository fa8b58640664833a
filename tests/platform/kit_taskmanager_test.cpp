// QXThreadedTaskManager: every task runs once, whenAllDone once, progress, teardown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kit/QXThreadedTaskManager.h"

namespace {

using namespace std::chrono_literals;

class ProgressRecorder : public QXProgress {
 public:
  void progress(double fraction, const std::string& text) override {
    std::lock_guard lock(mutex_);
    reports_.push_back({fraction, text});
  }
  std::vector<std::pair<double, std::string>> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;  // guards reports_
  std::vector<std::pair<double, std::string>> reports_;
};

struct PoolCase {
  int threads;
  int tasks;
};

void PrintTo(const PoolCase& c, std::ostream* os) {
  *os << c.tasks << " tasks on " << c.threads << " threads";
}

class TaskManagerPoolTest : public testing::TestWithParam<PoolCase> {};

TEST_P(TaskManagerPoolTest, RunsEveryTaskOnceReportsUpToOneAndCallsWhenAllDoneOnce) {
  const auto [threadsN, tasksN] = GetParam();
  ProgressRecorder recorder;
  std::vector<std::atomic<int>> runs(tasksN);
  std::atomic<int> allDoneCalls{0};
  std::atomic<int> finishedWhenAllDone{-1};
  std::atomic<int> finished{0};
  std::promise<void> allDone;
  {
    QXThreadedTaskManager manager(threadsN, &recorder);
    for (int i = 0; i < tasksN; ++i)
      manager.addTask(i % 3 + 0.5, [&, i] {  // uneven weights
        ++runs[i];
        ++finished;
      });
    manager.whenAllDone([&] {
      finishedWhenAllDone = finished.load();
      if (++allDoneCalls == 1) allDone.set_value();
    });
    ASSERT_EQ(allDone.get_future().wait_for(30s), std::future_status::ready);
  }  // the destructor waits and joins
  for (int i = 0; i < tasksN; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
  EXPECT_EQ(allDoneCalls, 1);
  EXPECT_EQ(finishedWhenAllDone, tasksN);

  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), std::size_t(tasksN));
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_LE(reports[i - 1].first, reports[i].first) << "report " << i;
  EXPECT_EQ(reports.back().first, 1.0);
  const std::string n = std::to_string(tasksN);
  EXPECT_EQ(reports.back().second, "Analyzing cluster " + n + "/" + n);
}

INSTANTIATE_TEST_SUITE_P(Pools, TaskManagerPoolTest,
                         testing::Values(PoolCase{0, 20},  // below 1: one thread
                                         PoolCase{1, 50}, PoolCase{4, 500}, PoolCase{16, 64}));

TEST(TaskManagerTest, WhenAllDoneWithNothingPendingRunsAtOnceOnTheCaller) {
  QXThreadedTaskManager manager(2, nullptr);
  std::thread::id ranOn;
  manager.whenAllDone([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  manager.waitUntilAllDone();  // nothing to wait for
}

TEST(TaskManagerTest, WhenAllDoneAwaitsOnlyTheTasksAddedBeforeIt) {
  QXThreadedTaskManager manager(2, nullptr);
  std::promise<void> releaseFirst, releaseLater;
  auto first = releaseFirst.get_future().share();
  auto later = releaseLater.get_future().share();
  std::atomic<bool> firstEnded{false};
  manager.addTask(1, [first, &firstEnded] {
    first.wait();
    firstEnded = true;
  });
  std::promise<bool> done;
  manager.whenAllDone([&] { done.set_value(firstEnded.load()); });
  manager.addTask(1, [later] { later.wait(); });  // still blocked when the block runs
  auto doneFuture = done.get_future();
  EXPECT_EQ(doneFuture.wait_for(50ms), std::future_status::timeout);
  releaseFirst.set_value();
  ASSERT_EQ(doneFuture.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(doneFuture.get());
  releaseLater.set_value();
}

TEST(TaskManagerTest, AThrowingTaskDoesNotStopThePool) {
  std::atomic<int> ran{0};
  QXThreadedTaskManager manager(1, nullptr);  // one worker: it must survive every throw
  for (int i = 0; i < 10; ++i) {
    manager.addTask(1, [] { throw std::runtime_error("cluster failed"); });
    manager.addTask(1, [&] { ++ran; });
  }
  manager.waitUntilAllDone();
  EXPECT_EQ(ran, 10);
}

TEST(TaskManagerTest, DestroyedByItsOwnWhenAllDoneBlockWithoutDeadlock) {
  auto owner = std::make_shared<QXThreadedTaskManager>(2, nullptr);
  QXThreadedTaskManager* manager = owner.get();
  std::promise<void> release, destroyed;
  auto gate = release.get_future().share();
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i)
    manager->addTask(1, [gate, &ran] {
      gate.wait();
      ++ran;
    });
  // The block holds the last owner and drops it on a worker thread.
  manager->whenAllDone([owner = std::move(owner), &destroyed]() mutable {
    owner.reset();
    destroyed.set_value();
  });
  release.set_value();
  EXPECT_EQ(destroyed.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ran, 8);
}

TEST(TaskManagerTest, DestroyedFromATaskStillRunsTheTasksQueuedBehindIt) {
  auto owner = std::make_shared<QXThreadedTaskManager>(1, nullptr);
  auto holder = std::make_shared<std::shared_ptr<QXThreadedTaskManager>>(owner);
  constexpr int kBehind = 10;
  std::latch behindRan(kBehind);
  std::promise<void> release;
  auto gate = release.get_future().share();
  owner->addTask(1, [holder, gate] {
    gate.wait();      // everything else is queued by now
    holder->reset();  // the last owner goes: the destructor runs here, on the worker
  });
  for (int i = 0; i < kBehind; ++i) owner->addTask(1, [&] { behindRan.count_down(); });
  owner.reset();  // the holder in the first task is the last owner now
  release.set_value();
  behindRan.wait();  // would hang if the queued tasks were dropped
}

TEST(TaskManagerTest, WaitUntilAllDoneFromItsOwnWorkerIsRefused) {
  QXThreadedTaskManager manager(1, nullptr);
  std::atomic<bool> refused{false};
  manager.addTask(1, [&] {
    try {
      manager.waitUntilAllDone();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  manager.waitUntilAllDone();
  EXPECT_TRUE(refused);
}

TEST(TaskManagerTest, ZeroWeightsStillReportProgressByCount) {
  ProgressRecorder recorder;
  {
    QXThreadedTaskManager manager(2, &recorder);
    for (int i = 0; i < 4; ++i) manager.addTask(0, [] {});
    manager.waitUntilAllDone();
  }
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports.back().first, 1.0);
  for (const auto& [fraction, text] : reports) EXPECT_GT(fraction, 0.0) << text;
}

}  // namespace
