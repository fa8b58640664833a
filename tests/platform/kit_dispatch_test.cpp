// XMain (headless loop and executor), Queue and TimeOut.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/kit/Dispatch.h"

namespace {

using namespace std::chrono_literals;

// Runs the headless loop on this thread until pred holds (or ~10 s pass).
template <class Pred>
bool pumpUntil(Pred pred) {
  // Gives up after 10 s, so a block that never arrives fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Waits up to 10 ms for a block, so the loop does not spin when nothing is pending.
    XMain::processPending(0.01);
  }
  return true;
}

void drainMainQueue() {
  // processPending(0) returns how many blocks it ran. The loop stops at the first call that runs
  // none, clearing whatever earlier tests left queued.
  while (XMain::processPending(0) > 0) {
  }
}

TEST(XMainTest, BlocksPostedFromAnyThreadRunOnTheMainThreadInOrder) {
  // isMainThread compares against the thread marked here.
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  std::vector<int> order;  // touched on the main thread only
  std::vector<bool> onMain;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i)
      XMain::execute(true, [&, i] {
        order.push_back(i);
        onMain.push_back(XMain::isMainThread());
      });
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the loop does
  // Returns the number of blocks it ran: all 5, in posting order.
  EXPECT_EQ(XMain::processPending(0), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(onMain, std::vector<bool>(5, true));
}

TEST(XMainTest, ProcessPendingRunsBlocksPostedMeanwhileOnlyAtTheNextCall) {
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  int runs = 0;
  std::function<void()> again = [&] {
    // again is captured by reference, so each run posts the same function object again.
    if (++runs < 50) XMain::execute(true, again);  // re-posts itself
  };
  XMain::execute(true, again);
  // A call runs only the blocks queued when it began. The re-posted block waits for the next call,
  // so each call returns 1.
  EXPECT_EQ(XMain::processPending(0), 1);
  EXPECT_EQ(XMain::processPending(0), 1);
  EXPECT_EQ(runs, 2);
  drainMainQueue();
  EXPECT_EQ(runs, 50);
}

TEST(XMainTest, DelayedBlocksRunWhenDueAndInDueOrder) {
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  std::vector<char> order;
  // A number is a delay in seconds. b, due at 0.15 s, must run before a, due at 0.3 s, even though
  // it is posted after a.
  XMain::execute(0.3, [&] { order.push_back('a'); });
  XMain::execute(0.15, [&] { order.push_back('b'); });
  XMain::execute(true, [&] { order.push_back('c'); });
  EXPECT_EQ(XMain::processPending(0), 1);  // only the undelayed one is due
  EXPECT_EQ(order, std::vector<char>{'c'});
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<char>{'c', 'b', 'a'}));
}

TEST(XMainTest, ProcessPendingWaitsUpToItsTimeoutForTheFirstBlock) {
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  EXPECT_EQ(XMain::processPending(0.05), 0);  // nothing comes: returns after the timeout
  std::thread later([] {
    std::this_thread::sleep_for(50ms);
    XMain::execute(true, [] {});
  });
  EXPECT_EQ(XMain::processPending(10), 1);  // returns as soon as it arrives
  later.join();
}

TEST(XMainTest, SyncExecuteFromAnotherThreadWaitsForTheMainThread) {
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  std::atomic<bool> ran{false};
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> sawRunBeforeReturn{false};
  std::thread caller([&] {
    // The caller blocks inside execute until the main thread runs the block, which happens only
    // while pumpUntil drives the loop.
    XMain::execute(false, [&] {
      ranOnMain = XMain::isMainThread();
      ran = true;
    });
    // Read after execute returns; true proves the block had already run by then.
    sawRunBeforeReturn = ran.load();
    returned = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
  caller.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(sawRunBeforeReturn);
}

TEST(XMainTest, SyncExecuteOnTheMainThreadRunsAtOnceAndPassesExceptionsOn) {
  XMain::markCurrentThreadAsMain();
  int x = 0;
  // On the main thread, a waiting execute runs the block at once, with no loop needed.
  XMain::execute(false, [&] { x = 1; });
  EXPECT_EQ(x, 1);

  std::exception_ptr seen;  // written by caller before it sets returned
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    try {
      // From another thread, the exception thrown in the block reaches this caller.
      XMain::execute(false, [] { throw std::runtime_error("boom"); });
    } catch (...) {
      seen = std::current_exception();
    }
    returned = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
  caller.join();
  EXPECT_THROW(std::rethrow_exception(seen), std::runtime_error);
}

TEST(XMainTest, AThrowingAsyncBlockDoesNotStopTheLoop) {
  XMain::markCurrentThreadAsMain();
  drainMainQueue();
  bool after = false;
  XMain::execute(true, [] { throw std::runtime_error("ignored"); });
  XMain::execute(true, [&] { after = true; });
  // Both blocks are counted, and the loop carries on after the throw.
  EXPECT_EQ(XMain::processPending(0), 2);
  EXPECT_TRUE(after);
}

TEST(XMainTest, RunLoopRunsUntilQuit) {
  drainMainQueue();
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < 10; ++i) XMain::execute(true, [&] { ++ran; });
    // Quit is delayed by 50 ms and posted after the ten undelayed blocks, so all ten run before
    // runLoop returns.
    XMain::execute(0.05, [] { XMain::quit(); });
  });
  XMain::runLoop();
  poster.join();
  EXPECT_EQ(ran, 10);
  EXPECT_TRUE(XMain::isMainThread());
}

TEST(XMainTest, AnInstalledExecutorReceivesTheBlocksAlsoWhenDelayed) {
  // A stand-in GUI thread: runs what the executor hands it.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::function<void()>> inbox;  // guarded by mutex
  // From here on, blocks go to this function instead of the headless queue; it only stores them
  // for the test thread.
  XMain::setExecutor([&](XMain::Block b) {
    std::lock_guard lock(mutex);
    inbox.push_back(std::move(b));
    cv.notify_all();
  });
  std::vector<int> ran;
  XMain::execute(true, [&] { ran.push_back(1); });
  // A delayed block must reach the executor as well.
  XMain::execute(0.05, [&] { ran.push_back(2); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inbox.size() == 2; }));
  }
  // An empty function removes the executor before the stored blocks run here, in arrival order.
  XMain::setExecutor({});
  for (auto& b : inbox) b();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(XMain::processPending(0), 0);  // none went to the headless queue
}

TEST(XMainDeathTest, WithoutAMainThreadSyncExecuteRunsOnTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no main thread marked
  // The child exits with 0 only if the block ran. With no main thread, the waiting execute runs
  // the block on the calling thread.
  EXPECT_EXIT(
      {
        bool ran = false;
        std::thread([&] { XMain::execute(false, [&] { ran = true; }); }).join();
        std::exit(ran ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(QueueTest, GrowsWhileEveryWorkerIsBlocked) {
  // Each block waits until all of them run at once: only a pool that grows finishes.
  constexpr int kBlocks = 16;
  // Every block waits at allStarted until all 16 are running at once, so a pool capped below 16
  // threads would never let them pass.
  std::latch allStarted(kBlocks);
  std::latch finished(kBlocks);
  std::atomic<int> onMain{0};
  for (int i = 0; i < kBlocks; ++i)
    Queue::execute(i % 2 == 0, [&] {
      onMain += XMain::isMainThread() ? 1 : 0;
      allStarted.arrive_and_wait();
      finished.count_down();
    });
  finished.wait();
  EXPECT_EQ(onMain, 0);
}

// Utility work yields to everything else on a busy machine; ordinary blocks keep the
// caller's priority (a utility thread is never handed ordinary work).
TEST(QueueTest, UtilityBlocksRunAtALowerPriorityThanOrdinaryOnes) {
  // Runs one block through run and returns the nice value of the thread it ran on. getpriority
  // with a thread id reads that thread's own nice value on Linux.
  const auto niceOf = [](auto run) {
    std::promise<int> nice;
    run([&nice] { nice.set_value(::getpriority(PRIO_PROCESS, id_t(::gettid()))); });
    return nice.get_future().get();
  };
  const int mine = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
  const int utility = niceOf([](auto block) { Queue::executeUtility(block); });
  // Utility blocks run at 5 nicer than the caller, capped at 19, the highest nice value.
  EXPECT_EQ(utility, std::min(mine + 5, 19));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(niceOf([i](auto block) { Queue::execute(i % 2 == 0, block); }), mine);
}

TEST(TimeOutTest, ReturnsTrueWhenTheBlockEndsInTime) {
  std::atomic<int> x{0};
  // A 10 s limit, and the block ends at once.
  EXPECT_TRUE(TimeOut::execute(10, [&] { x = 1; }));
  EXPECT_EQ(x, 1);
  // A block that throws still ends in time, and the exception does not reach the caller.
  EXPECT_TRUE(TimeOut::execute(10, [] { throw std::runtime_error("ended all the same"); }));
}

TEST(TimeOutTest, ReturnsFalseWhenTimeIsUpAndTheBlockGoesOn) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto ended = std::make_shared<std::promise<void>>();
  auto endedFuture = ended->get_future();
  // The block owns what it uses: it outlives the call.
  const bool inTime = TimeOut::execute(0.05, [released, ended] {
    released.wait();
    ended->set_value();
  });
  EXPECT_FALSE(inTime);
  // Releasing it lets the abandoned block finish, and it must end within 10 s.
  release->set_value();
  EXPECT_EQ(endedFuture.wait_for(10s), std::future_status::ready);
}

}  // namespace
