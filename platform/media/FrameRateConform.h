#pragma once
// Variable frame rate (phone footage, screen recordings, material with dropped frames)
// conformed to the file's nominal constant rate, as editing applications treat such files:
// the movie is a grid of frames at that rate, and a grid frame shows the decoded frame whose
// presentation time is nearest to it (the last one at or before it, within half a frame).
// A grid frame that no decoded frame reaches shows the one before it again.
//
// Placing frame k at k / (frames / duration) instead, as an average rate does, puts a change
// up to a frame or more away from where the picture really changes, and more so the longer
// the file.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/Libav.h"
#include "platform/media/MU.h"
#include "platform/media/TimestampGaps.h"

namespace media {

struct ConformedRate {
  Rational rate;               // the nominal rate
  std::int64_t frameCount = 0;   // frames of the grid, up to the last decoded frame's
  std::int64_t origin = 0;       // the timestamp of grid frame 0 (the first timestamp given)
  AVRational timeBase{0, 1};
  std::vector<TimestampGap> gaps;  // pauses closed up so that the grid stays near the frames
  std::int64_t longestGap = 0;     // the longest of them in ticks, as the file has it

  // The grid frame nearest to a timestamp given in the same time base.
  std::int64_t frameOf(std::int64_t timestamp) const;
};

// The frames' timestamps (decode or presentation times, in any order) in timeBase, and the
// rate the container declares (r_frame_rate; may be unusable). Absent when the timestamps
// already step at one constant rate (every step within a tick, or 2 %, of the typical one):
// such a file is read as it is. Otherwise the nominal rate is the declared rate, or a
// standard rate, when it lies within 0.5 % of the rate the timestamps fit best, else that
// rate itself.
//
// The grid never holds more than kGridFramesPerFrame times the frames given (plus a few):
// when pauses in the timestamps would make it longer, the longest of them are closed up
// (TimestampGaps.h), keeping kHeldGapFrames frames of each, then if need be to one frame.
constexpr std::int64_t kGridFramesPerFrame = 4;
constexpr std::int64_t kHeldGapFrames = 8;
std::optional<ConformedRate> conformFrameRate(std::vector<std::int64_t> timestamps,
                                              AVRational timeBase, AVRational declaredRate);

}  // namespace media
