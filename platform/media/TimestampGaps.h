#pragma once
// Long pauses in a video's timestamps, closed up. A file whose timestamps jump by hours (a
// recording paused and resumed, a damaged or hostile index) would otherwise be read as a
// grid of frames that repeat the frame before the jump for the whole pause: hundreds of
// thousands of frames that the file does not hold, each of them decoded, measured and kept.
// A closed gap keeps a few frames of its length (the picture holds, then the frames after it
// follow on); the timestamps after it move back by what was taken out.

#include <cstdint>
#include <vector>

namespace media {

struct TimestampGap {
  std::int64_t from = 0;      // timestamps at or after this one move back (stream time base)
  std::int64_t gridFrom = 0;  // the same place on the closed-up time line
  std::int64_t removed = 0;   // ticks taken out by this gap and every one before it
};

// A timestamp on the closed-up time line (gaps ascending).
std::int64_t closeGaps(std::int64_t timestamp, const std::vector<TimestampGap>& gaps);
// A time of the closed-up time line back on the file's own.
std::int64_t openGaps(std::int64_t closed, const std::vector<TimestampGap>& gaps);

}  // namespace media
