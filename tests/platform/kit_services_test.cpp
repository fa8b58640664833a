// The headless UI services, replacing them, and QXTimer on the headless main loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kit/Dispatch.h"
#include "platform/kit/QXTimer.h"
#include "platform/kit/UIServices.h"

namespace {

using namespace std::chrono_literals;

TEST(UIServicesTest, HeadlessAlertsAndNotificationsArePrintedOneLineEach) {
  testing::internal::CaptureStdout();
  ih_alertOk("Export failed", "The disk is full.");
  const int answer = ih_alert2Buttons("Transcode?", "H.264\nfound", "Yes", "No");
  QXShowNotification("Successfully Analyzed", "12 cuts");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "ALERT: Export failed \u2014 The disk is full.\n"
            "ALERT: Transcode? \u2014 H.264 found\n"
            "NOTIFICATION: Successfully Analyzed \u2014 12 cuts\n");
  EXPECT_EQ(answer, 1);
}

class Recorder : public UIServices {
 public:
  int alert2Buttons(const std::string&, const std::string&, const std::string&,
                    const std::string&) override {
    ++alerts;
    return 2;
  }
  std::atomic<int> alerts{0};
};

TEST(UIServicesTest, ReplacedServicesAnswerAndNullRestoresTheDefaults) {
  auto recorder = std::make_shared<Recorder>();
  auto previous = setUIServices(recorder);
  EXPECT_EQ(ih_alert2Buttons("m", "i", "a", "b"), 2);
  EXPECT_EQ(setUIServices(nullptr), recorder);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ih_alert2Buttons("m", "", "a", "b"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ALERT: m\n");
  setUIServices(previous);
  EXPECT_EQ(recorder->alerts, 1);
}

TEST(UIServicesTest, SwappingWhileOtherThreadsCallIsSafe) {
  auto a = std::make_shared<Recorder>();
  auto b = std::make_shared<Recorder>();
  auto previous = setUIServices(a);
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&] {
      while (!stop) EXPECT_EQ(ih_alert2Buttons("m", "i", "x", "y"), 2);
    });
  for (int i = 0; i < 200 || a->alerts + b->alerts < 200; ++i) setUIServices(i % 2 ? a : b);
  stop = true;
  for (auto& t : callers) t.join();
  setUIServices(previous);
}

TEST(QXTimerTest, TicksOnTheMainThreadUntilStopped) {
  XMain::markCurrentThreadAsMain();
  while (XMain::processPending(0) > 0) {
  }
  int ticks = 0;  // main thread only
  bool allOnMain = true;
  {
    QXTimer timer(0.01, [&] {
      ++ticks;
      allOnMain = allOnMain && XMain::isMainThread();
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ticks < 3 && std::chrono::steady_clock::now() < until) XMain::processPending(0.05);
    timer.stop();
    const int atStop = ticks;
    XMain::processPending(0.05);  // a tick posted just before stop() does not run
    EXPECT_EQ(ticks, atStop);
  }
  EXPECT_GE(ticks, 3);
  EXPECT_TRUE(allOnMain);
}

TEST(QXTimerTest, TicksDoNotPileUpWhileTheMainLoopIsBusy) {
  XMain::markCurrentThreadAsMain();
  while (XMain::processPending(0) > 0) {
  }
  int ticks = 0;
  QXTimer timer(0.005, [&] { ++ticks; });
  std::this_thread::sleep_for(100ms);  // the main loop is busy: about 20 intervals pass
  EXPECT_LE(XMain::processPending(0), 1);
  timer.stop();
  XMain::processPending(0);
}

}  // namespace
