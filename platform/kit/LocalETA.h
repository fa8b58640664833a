#pragma once
// Time-left estimate of a running job from its progress fraction.

#include <chrono>
#include <optional>
#include <string>

class LocalETA {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LocalETA(Clock::time_point start = Clock::now()) : start_(start) {}
  void restart(Clock::time_point start = Clock::now()) { start_ = start; }
  // Seconds left at this fraction (0..1), absent before there is anything to go by.
  std::optional<double> secondsLeft(double fraction, Clock::time_point now = Clock::now()) const;
  // "12s left", "3m 05s left", "" when unknown.
  std::string text(double fraction, Clock::time_point now = Clock::now()) const;
  // Seconds since the start.
  double elapsedSeconds(Clock::time_point now = Clock::now()) const;

 private:
  Clock::time_point start_;
};
