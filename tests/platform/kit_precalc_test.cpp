// QXPrecalc: one computation per key under concurrent misses, failures, text round trip.

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kit/QXPrecalc.h"
#include "platform/kit/Text.h"

namespace {

using namespace std::chrono_literals;

TEST(QXPrecalcTest, ConcurrentMissesOfOneKeyComputeOnce) {
  QXPrecalc<std::vector<int>> cache;
  std::atomic<int> computations{0};
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<std::vector<int>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      results[t] = cache.getOrCompute("FPO:0.04", [&] {
        ++computations;
        std::this_thread::sleep_for(20ms);  // the others arrive while this runs
        return std::vector<int>{1, 2, 3};
      });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(computations, 1);
  for (const auto& r : results) EXPECT_EQ(r, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(QXPrecalcTest, ManyKeysFromManyThreadsLoseNoValue) {
  QXPrecalc<int> cache;
  constexpr int kKeys = 200, kThreads = 8;
  std::vector<std::atomic<int>> computed(kKeys);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        const int k = (i * 7 + t * 13) % kKeys;  // each thread walks the keys in its own order
        const int v = cache.getOrCompute("k" + std::to_string(k), [&] {
          ++computed[k];
          return k * k;
        });
        if (v != k * k) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cache.size(), std::size_t(kKeys));
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(computed[k], 1) << "key " << k;
}

TEST(QXPrecalcTest, AFailedComputationCachesNothingAndWaitersSeeTheFailure) {
  QXPrecalc<int> cache;
  std::promise<void> waiterArriving;
  auto arriving = waiterArriving.get_future();
  std::thread first([&] {
    EXPECT_THROW(cache.getOrCompute("k",
                                    [&]() -> int {
                                      arriving.wait();
                                      std::this_thread::sleep_for(100ms);  // let it start waiting
                                      throw std::runtime_error("decoder failed");
                                    }),
                 std::runtime_error);
  });
  std::this_thread::sleep_for(20ms);  // the first caller owns the key by now
  bool waiterComputed = false;
  waiterArriving.set_value();
  EXPECT_THROW(cache.getOrCompute("k",
                                  [&] {
                                    waiterComputed = true;
                                    return 1;
                                  }),
               std::runtime_error);
  first.join();
  EXPECT_FALSE(waiterComputed);
  EXPECT_FALSE(cache.contains("k"));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.getOrCompute("k", [] { return 5; }), 5);  // the next caller computes again
  EXPECT_EQ(cache.get("k"), 5);
}

TEST(QXPrecalcTest, AComputationThatAsksForItsOwnKeyFailsInsteadOfHanging) {
  QXPrecalc<int> cache;
  EXPECT_THROW(cache.getOrCompute("k", [&] { return cache.getOrCompute("k", [] { return 1; }); }),
               std::logic_error);
  EXPECT_FALSE(cache.contains("k"));
}

TEST(QXPrecalcTest, SetGetContainsSizeAndClear) {
  QXPrecalc<std::string> cache;
  EXPECT_EQ(cache.get("a"), std::nullopt);
  cache.set("a", "1");
  cache.set("b", "2");
  cache.set("a", "3");
  EXPECT_EQ(cache.get("a"), "3");
  EXPECT_TRUE(cache.contains("b"));
  EXPECT_EQ(cache.size(), 2u);
  int computed = 0;
  EXPECT_EQ(cache.getOrCompute("a", [&] { return ++computed, std::string("x"); }), "3");
  EXPECT_EQ(computed, 0);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.contains("a"));
}

TEST(QXPrecalcTest, ClearDuringAComputationDoesNotCacheItsResult) {
  QXPrecalc<int> cache;
  std::promise<void> computing, cleared;
  auto clearedFuture = cleared.get_future();
  std::thread t([&] {
    EXPECT_EQ(cache.getOrCompute("k",
                                 [&] {
                                   computing.set_value();
                                   clearedFuture.wait();
                                   return 9;
                                 }),
              9);
  });
  computing.get_future().wait();
  EXPECT_FALSE(cache.contains("k"));  // not yet a value
  cache.clear();
  cleared.set_value();
  t.join();
  EXPECT_FALSE(cache.contains("k"));
}

// The pair caches of the analysis keep floats as their decimal text.
std::optional<float> parseFloat(const std::string& s) {
  float v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

TEST(QXPrecalcTest, DumpAndLoadRoundTripAnyKey) {
  QXPrecalc<float> cache;
  cache.configure([](const float& v) { return numText(v); }, parseFloat, true);
  const std::vector<std::pair<std::string, float>> entries = {
      {"QXMA_deltaFPO_/films/a b.mov_0.04-0.08", 12.625f},
      {"key\twith tab", 0.1f},
      {"key\nwith newline\\and backslash", -3.0f},
      {"", 1e-7f},
  };
  for (const auto& [k, v] : entries) cache.set(k, v);
  cache.getOrCompute("computed", [] { return 2.5f; });
  const std::string text = cache.dump();

  QXPrecalc<float> copy;
  copy.configure(nullptr, parseFloat, false);
  EXPECT_EQ(copy.load(text), entries.size() + 1);
  for (const auto& [k, v] : entries) EXPECT_EQ(copy.get(k), v) << k;
  EXPECT_EQ(copy.get("computed"), 2.5f);
  // Lines that are not "key<TAB>number" are skipped.
  EXPECT_EQ(copy.load("no tab here\nk\tnot a number\nok\t4.0\n"), 1u);
  EXPECT_EQ(copy.get("ok"), 4.0f);
}

TEST(QXPrecalcTest, WithoutConversionsDumpIsEmptyAndLoadReadsNothing) {
  QXPrecalc<int> cache;
  cache.set("a", 1);
  EXPECT_EQ(cache.dump(), "");
  EXPECT_EQ(cache.load("a\t1\n"), 0u);
}

}  // namespace
