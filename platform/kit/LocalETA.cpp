// Time left, extrapolated linearly from the time taken so far.

#include "platform/kit/LocalETA.h"

#include <cmath>

double LocalETA::elapsedSeconds(Clock::time_point now) const {
  return std::chrono::duration<double>(now - start_).count();
}

std::optional<double> LocalETA::secondsLeft(double fraction, Clock::time_point now) const {
  const double elapsed = elapsedSeconds(now);
  if (!std::isfinite(fraction) || fraction <= 0 || !(elapsed > 0)) return std::nullopt;
  if (fraction >= 1) return 0.0;
  return elapsed * (1 - fraction) / fraction;
}

std::string LocalETA::text(double fraction, Clock::time_point now) const {
  const std::optional<double> left = secondsLeft(fraction, now);
  if (!left || !(*left < 1e9)) return "";
  const auto total = static_cast<long long>(std::llround(*left));
  const auto twoDigits = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (total < 60) return std::to_string(total) + "s left";
  if (total < 3600) return std::to_string(total / 60) + "m " + twoDigits(total % 60) + "s left";
  return std::to_string(total / 3600) + "h " + twoDigits(total / 60 % 60) + "m left";
}
