#pragma once
// An exact ratio of two integers: a stream's frame rate (30000/1001, 25/1) or a frame
// duration, kept exact so that times written in whole frames do not drift.

#include <cstdint>

struct Rational {
  std::int64_t num = 0, den = 1;
  double value() const { return den ? double(num) / double(den) : 0.0; }
  bool operator==(const Rational&) const = default;
};
