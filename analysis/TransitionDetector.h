#pragma once
// Finds the gradual transitions of a movie from its frame tones (FrameTones.h): fades from
// and to black or white, dips through a short black or white hold, and dissolves. Runs once
// after an analysis, in a fraction of the time the analysis took; frames without a tone
// (the faster method's calm clusters) are never part of a span. See TRANSITIONS.md.

#include <cstdint>
#include <vector>

#include "analysis/FrameTones.h"
#include "analysis/TransitionSpan.h"

class TransitionDetector {
 public:
  struct Options {
    std::int64_t minFrames = 3;      // shorter changes are cuts (or flashes)
    double maxDissolveSeconds = 4.0;  // the longest dissolve looked for
    double maxFadeSeconds = 6.0;      // the longest fade
    double maxHoldSeconds = 1.0;      // a longer black or white hold splits a dip in two fades
  };

  // Spans in ascending order, never overlapping, within frames first .. last (inclusive;
  // last below 0: the last frame of the tones).
  static std::vector<TransitionSpan> find(const FrameTones& tones, double fps,
                                          std::int64_t first = 0, std::int64_t last = -1);
  static std::vector<TransitionSpan> find(const FrameTones& tones, double fps,
                                          std::int64_t first, std::int64_t last,
                                          const Options& options);
};
