#include "analysis/PrintGapDistances.h"

#include <algorithm>
#include <cmath>
#include <limits>

PrintGapDistances::PrintGapDistances(std::int64_t frames)
    : frames_(std::max<std::int64_t>(frames, 0)),
      values_(std::size_t(frames_ * (kMaxGap - kMinGap + 1)),
              std::numeric_limits<float>::quiet_NaN()) {}

std::int64_t PrintGapDistances::index(std::int64_t a, std::int64_t b) const {
  if (a < 0 || b >= frames_ || !covers(a, b)) return -1;
  return b * (kMaxGap - kMinGap + 1) + (b - a - kMinGap);
}

void PrintGapDistances::set(std::int64_t a, std::int64_t b, float distance) {
  const std::int64_t i = index(a, b);
  if (i < 0) return;
  std::lock_guard lock(mutex_);
  values_[std::size_t(i)] = distance;
}

std::optional<float> PrintGapDistances::get(std::int64_t a, std::int64_t b) const {
  const std::int64_t i = index(a, b);
  if (i < 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  const float d = values_[std::size_t(i)];
  if (std::isnan(d)) return std::nullopt;
  return d;
}

std::vector<float> PrintGapDistances::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool PrintGapDistances::setValues(std::vector<float> values) {
  std::lock_guard lock(mutex_);
  if (values.size() != values_.size()) return false;
  values_ = std::move(values);
  return true;
}
