// The notification bus, alone and under concurrent posting and removal.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kit/Notify.h"

namespace {

TEST(NotifyTest, ObserversGetTheirKindOfUserInfoInTheOrderTheyWereAdded) {
  std::vector<std::string> calls;
  const auto a = Notify::observe("kit.test.plain", [&] { calls.push_back("plain"); });
  const auto b = Notify::observeDouble("kit.test.plain", [&](std::optional<double> v) {
    calls.push_back(v ? "double " + std::to_string(int(*v)) : "double none");
  });
  const auto c = Notify::observeURL("kit.test.plain", [&](std::optional<std::filesystem::path> u) {
    calls.push_back(u ? "url " + u->string() : "url none");
  });
  const auto other = Notify::observe("kit.test.other", [&] { calls.push_back("other"); });

  Notify::notify("kit.test.plain", nullptr, {7.0, std::filesystem::path("/a b.mov")});
  EXPECT_EQ(calls, (std::vector<std::string>{"plain", "double 7", "url /a b.mov"}));
  calls.clear();
  Notify::notify("kit.test.plain");
  EXPECT_EQ(calls, (std::vector<std::string>{"plain", "double none", "url none"}));

  for (auto t : {a, b, c, other}) Notify::removeObserver(t);
  calls.clear();
  Notify::notify("kit.test.plain");
  Notify::notify("kit.test.other");
  EXPECT_TRUE(calls.empty());
  Notify::removeObserver(a);  // twice: nothing happens
}

TEST(NotifyTest, AnObserverMayRemoveItselfAndOthersFromItsCallback) {
  int selfCalls = 0, otherCalls = 0, laterCalls = 0;
  Notify::Token self = 0, later = 0;
  const auto other = Notify::observe("kit.test.remove", [&] { ++otherCalls; });
  self = Notify::observe("kit.test.remove", [&] {
    ++selfCalls;
    Notify::removeObserver(self);
    Notify::removeObserver(later);  // not yet called in this round: must not be
  });
  later = Notify::observe("kit.test.remove", [&] { ++laterCalls; });
  Notify::notify("kit.test.remove");
  Notify::notify("kit.test.remove");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(laterCalls, 0);
  EXPECT_EQ(otherCalls, 2);
  Notify::removeObserver(other);
}

TEST(NotifyTest, AThrowingObserverDoesNotKeepTheOthersFromTheirCall) {
  int after = 0;
  const auto a = Notify::observe("kit.test.throw", [] { throw std::runtime_error("observer"); });
  const auto b = Notify::observe("kit.test.throw", [&] { ++after; });
  Notify::notify("kit.test.throw");
  EXPECT_EQ(after, 1);
  Notify::removeObserver(a);
  Notify::removeObserver(b);
}

// Posters notify without pause while other threads add observers and remove them again.
// An observer that is called after its removal returned counts as a violation.
TEST(NotifyTest, NoCallAfterRemovalReturnsUnderConcurrentUse) {
  struct Probe {
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
  };
  std::atomic<int> violations{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i)
    posters.emplace_back([&, i] {
      while (!stop) Notify::notify("kit.test.concurrent", nullptr, {double(i), std::nullopt});
    });
  std::vector<std::thread> churners;
  std::atomic<int> observedCalls{0};
  for (int i = 0; i < 3; ++i)
    churners.emplace_back([&] {
      for (int round = 0; round < 300; ++round) {
        auto probe = std::make_shared<Probe>();
        const auto token = Notify::observeDouble("kit.test.concurrent", [&, probe](auto) {
          if (probe->removed) ++violations;
          ++probe->calls;
          std::this_thread::yield();  // widen the window of a call in progress
          if (probe->removed) ++violations;
        });
        std::this_thread::yield();
        Notify::removeObserver(token);
        probe->removed = true;
        observedCalls += probe->calls;
      }
    });
  for (auto& t : churners) t.join();
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_EQ(violations, 0);
  EXPECT_GT(observedCalls, 0);  // the test did exercise calls in flight
}

}  // namespace
