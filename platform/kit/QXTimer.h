#pragma once
// A repeating timer whose block runs on the main thread (XMain) until stopped.

#include <functional>
#include <memory>

class QXTimer {
 public:
  QXTimer(double intervalSeconds, std::function<void()> block);
  ~QXTimer();  // stops
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
