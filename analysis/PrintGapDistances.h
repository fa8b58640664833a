#pragma once
// Feature-print distances between frames two to four apart, kept for the whole analysis.
// The cut list's flash test compares the frames around a candidate at these gaps; with the
// distances kept, the prints themselves can go as soon as the run has passed them.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class PrintGapDistances {
 public:
  static constexpr std::int64_t kMinGap = 2, kMaxGap = 4;

  // For frames 0 .. frames - 1.
  explicit PrintGapDistances(std::int64_t frames);

  static bool covers(std::int64_t a, std::int64_t b) {
    return b - a >= kMinGap && b - a <= kMaxGap;
  }
  // The distance of the prints of frames a < b; pairs outside the frames or the gaps are
  // ignored.
  void set(std::int64_t a, std::int64_t b, float distance);
  std::optional<float> get(std::int64_t a, std::int64_t b) const;
  // Every value, by later frame and then gap, NaN where unknown (what the analysis cache
  // keeps), and all of them back: false, nothing changed, when the count differs.
  std::vector<float> values() const;
  bool setValues(std::vector<float> values);

 private:
  std::int64_t index(std::int64_t a, std::int64_t b) const;  // -1 outside

  const std::int64_t frames_;
  mutable std::mutex mutex_;  // guards values_
  std::vector<float> values_;  // by later frame, then gap; NaN while unknown
};
