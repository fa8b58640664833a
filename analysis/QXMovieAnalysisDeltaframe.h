#pragma once
// The results of one analysis: one QXDeltaFrame per measured frame, ascending by time, with
// the means and the normalised (blended) difference of every sample.
//
// A measure whose mean over the store is zero or not finite (the colour of the detailed runs,
// which record no colour) drops out of the blend and the other measure takes the full weight;
// when neither mean is usable every value is 0. getDifferences, getAverageDifference and
// getDeltaframesAbove all follow that rule, so every value they give is finite.
//
// With a range (the In/Out of the faster runs) the store normalises over the range only:
// the means and the averaging count take the samples from range.i to range.o (both
// included), and the fill gives the frames outside it that were not measured zeros, so that
// frames the run never looked at neither pull the means down nor repeat a measured value.
//
// addDeltaframe may be called from several threads at once; everything else reads the store
// while nothing is adding (after the run).

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/QXDeltaFrame.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/QXLocker.h"

class QXMovieAnalysisDeltaframe {
 public:
  QXMovieAnalysisDeltaframe(double fps, double startTime, double duration);

  double fps;
  double startTime;  // time of frame 0 for fillMissingFrames (the engine passes 0)
  double duration;   // seconds
  float balance = 0.5f;  // weight of the FPO measure; colour gets 1 - balance
  std::optional<QXTimeRange> range;  // when present, the means are taken over it alone
  // Largest values ever added (never lowered, also not by a replacement).
  float maxFpo = 0;
  float maxColor = 0;
  // Ascending by time, at most one sample per exact time. Written only by addDeltaframe
  // (under addDeltaframeLocker) and fillMissingFrames.
  std::vector<QXDeltaFrame> deltaframeList;
  QXLocker addDeltaframeLocker;  // guards deltaframeList, maxFpo and maxColor while adding

  // duration * fps truncated toward zero.
  std::int64_t framesCount() const;

  // Inserts in time order; a sample at exactly the same time is replaced.
  void addDeltaframe(double time, float fpoDifference, float colorDifference);

  std::optional<QXDeltaFrame> getDeltaframe(double time) const;  // exact time match
  // before: the last sample strictly earlier; otherwise the first strictly later.
  std::optional<QXDeltaFrame> getNearestDeltaframe(double time, bool before) const;
  // The nearest earlier / later sample only when it lies less than 1.1 frame durations away.
  std::optional<QXDeltaFrame> getPreviousDeltaframe(double time) const;
  std::optional<QXDeltaFrame> getNextDeltaframe(double time) const;

  // The number of samples; with a range, the number of samples inside it.
  std::int64_t getAveragingCount() const;
  // Whether a sample at this time takes part in the means (always, without a range).
  bool isAveraged(double time) const;
  // Float sums in list order, over the averaged samples, divided by the averaging count
  // (NaN when it is 0).
  float getAverageFpoDifference() const;
  float getAverageColorDifference() const;
  // The mean of getDifferences() over the averaging count; 0 when the count is 0.
  float getAverageDifference() const;
  // Samples whose normalised difference is >= threshold, in list order.
  std::vector<QXDeltaFrame> getDeltaframesAbove(float threshold) const;
  // The normalised difference of every sample, in list order.
  std::vector<float> getDifferences() const;
  // Logs the description of every sample at or above 21.0.
  void printStrongDeltaframes() const;
  // Rebuilds the list with exactly framesCount() samples, one per frame; unmeasured frames
  // are made from their nearest measured neighbours, capped at the means (outside a range:
  // zeros).
  void fillMissingFrames();

  // The blend actually used for the normalised values: the means, and which measures take
  // part (see the class comment). value() of a sample is its normalised difference.
  struct Blend {
    float averageFpo = 0;
    float averageColor = 0;
    float balance = 0.5f;
    bool useFpo = true;
    bool useColor = true;
    float value(const QXDeltaFrame& frame) const;
  };
  Blend blend() const;

 private:
  std::size_t lowerIndex(double time) const;  // first sample with time >= the argument
};
