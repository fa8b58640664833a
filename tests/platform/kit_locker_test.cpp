// QXLocker: blocks under one lock, nested calls, values passed through.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/kit/QXLocker.h"

namespace {

TEST(QXLockerTest, SerialisesBlocksSoNoIncrementIsLost) {
  QXLocker locker;
  long counter = 0;  // plain: only the locker protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) locker.run([&] { ++counter; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(QXLockerTest, ANestedRunOnTheSameThreadDoesNotDeadlockAndValuesComeBack) {
  QXLocker locker;
  const int v = locker.run([&] { return locker.run([] { return 41; }, 7u) + 1; });
  EXPECT_EQ(v, 42);
  int target = 0;
  int& ref = locker.run([&]() -> int& { return target; });
  EXPECT_EQ(&ref, &target);
}

}  // namespace
