#include "analysis/QXMovieAnalysisDeltaframe.h"

#include <algorithm>
#include <cmath>

#include "analysis/QXAnalysisLog.h"

QXMovieAnalysisDeltaframe::QXMovieAnalysisDeltaframe(double fps, double startTime,
                                                     double duration)
    : fps(fps), startTime(startTime), duration(duration) {}

std::int64_t QXMovieAnalysisDeltaframe::framesCount() const {
  const double n = duration * fps;
  return std::isfinite(n) && n > 0 ? std::int64_t(n) : 0;
}

std::size_t QXMovieAnalysisDeltaframe::lowerIndex(double time) const {
  const auto it = std::lower_bound(deltaframeList.begin(), deltaframeList.end(), time,
                                   [](const QXDeltaFrame& d, double t) { return d.time < t; });
  return std::size_t(it - deltaframeList.begin());
}

void QXMovieAnalysisDeltaframe::addDeltaframe(double time, float fpoDifference,
                                              float colorDifference) {
  addDeltaframeLocker.run([&] {
    const QXDeltaFrame sample(time, fpoDifference, colorDifference);
    const std::size_t i = lowerIndex(time);
    if (i < deltaframeList.size() && deltaframeList[i].time == time) {
      deltaframeList[i] = sample;  // a re-measured frame replaces its old sample
    } else {
      deltaframeList.insert(deltaframeList.begin() + std::ptrdiff_t(i), sample);
    }
    maxFpo = std::max(maxFpo, fpoDifference);
    maxColor = std::max(maxColor, colorDifference);
  });
}

std::optional<QXDeltaFrame> QXMovieAnalysisDeltaframe::getDeltaframe(double time) const {
  const std::size_t i = lowerIndex(time);
  if (i < deltaframeList.size() && deltaframeList[i].time == time) return deltaframeList[i];
  return std::nullopt;
}

std::optional<QXDeltaFrame> QXMovieAnalysisDeltaframe::getNearestDeltaframe(double time,
                                                                            bool before) const {
  if (before) {
    const std::size_t i = lowerIndex(time);  // first at or after: the one before it is earlier
    if (i == 0) return std::nullopt;
    return deltaframeList[i - 1];
  }
  const auto it = std::upper_bound(deltaframeList.begin(), deltaframeList.end(), time,
                                   [](double t, const QXDeltaFrame& d) { return t < d.time; });
  if (it == deltaframeList.end()) return std::nullopt;
  return *it;
}

std::optional<QXDeltaFrame> QXMovieAnalysisDeltaframe::getPreviousDeltaframe(double time) const {
  auto d = getNearestDeltaframe(time, true);
  if (d && (time - d->time) < (1 / fps) * 1.1) return d;
  return std::nullopt;
}

std::optional<QXDeltaFrame> QXMovieAnalysisDeltaframe::getNextDeltaframe(double time) const {
  auto d = getNearestDeltaframe(time, false);
  if (d && (d->time - time) < (1 / fps) * 1.1) return d;
  return std::nullopt;
}

bool QXMovieAnalysisDeltaframe::isAveraged(double time) const {
  return !range || (range->i <= time && time <= range->o);
}

std::int64_t QXMovieAnalysisDeltaframe::getAveragingCount() const {
  if (!range) return std::int64_t(deltaframeList.size());
  return std::int64_t(std::count_if(deltaframeList.begin(), deltaframeList.end(),
                                    [&](const QXDeltaFrame& d) { return isAveraged(d.time); }));
}

float QXMovieAnalysisDeltaframe::getAverageFpoDifference() const {
  float sum = 0;
  for (const auto& d : deltaframeList)
    if (isAveraged(d.time)) sum += d.fpoDifference;
  return sum / float(getAveragingCount());
}

float QXMovieAnalysisDeltaframe::getAverageColorDifference() const {
  float sum = 0;
  for (const auto& d : deltaframeList)
    if (isAveraged(d.time)) sum += d.colorDifference;
  return sum / float(getAveragingCount());
}

QXMovieAnalysisDeltaframe::Blend QXMovieAnalysisDeltaframe::blend() const {
  Blend b;
  b.averageFpo = getAverageFpoDifference();
  b.averageColor = getAverageColorDifference();
  b.balance = balance;
  const auto usable = [](float mean) { return std::isfinite(mean) && mean != 0; };
  b.useFpo = usable(b.averageFpo);
  b.useColor = usable(b.averageColor);
  return b;
}

float QXMovieAnalysisDeltaframe::Blend::value(const QXDeltaFrame& frame) const {
  if (useFpo && useColor) return frame.getDifference(averageFpo, averageColor, balance);
  if (!useFpo && !useColor) return 0;
  // One measure drops out: its term is left out and the other takes the full weight.
  if (useFpo) return QXDeltaFrame(frame.time, frame.fpoDifference, 0).getDifference(averageFpo, 1, 1);
  return QXDeltaFrame(frame.time, 0, frame.colorDifference).getDifference(1, averageColor, 0);
}

float QXMovieAnalysisDeltaframe::getAverageDifference() const {
  const std::int64_t count = getAveragingCount();
  if (count <= 0) return 0;
  const Blend b = blend();
  float sum = 0;
  for (const auto& d : deltaframeList)
    if (isAveraged(d.time)) sum += b.value(d);
  return sum / float(count);
}

std::vector<QXDeltaFrame> QXMovieAnalysisDeltaframe::getDeltaframesAbove(float threshold) const {
  const Blend b = blend();
  std::vector<QXDeltaFrame> above;
  for (const auto& d : deltaframeList)
    if (b.value(d) >= threshold) above.push_back(d);
  return above;
}

std::vector<float> QXMovieAnalysisDeltaframe::getDifferences() const {
  const Blend b = blend();
  std::vector<float> values;
  values.reserve(deltaframeList.size());
  for (const auto& d : deltaframeList) values.push_back(b.value(d));
  return values;
}

void QXMovieAnalysisDeltaframe::printStrongDeltaframes() const {
  for (const auto& d : getDeltaframesAbove(21.0f)) qxLog(d.description());
}

void QXMovieAnalysisDeltaframe::fillMissingFrames() {
  if (deltaframeList.empty()) return;
  const float capFpo = getAverageFpoDifference();
  const float capColor = getAverageColorDifference();
  const std::int64_t n = framesCount();
  std::vector<QXDeltaFrame> filled;
  filled.reserve(std::size_t(std::max<std::int64_t>(n, 0)));
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = double(i) / fps + startTime;
    if (auto d = getDeltaframe(t)) {
      filled.push_back(*d);
      continue;
    }
    if (!isAveraged(t)) {
      filled.emplace_back(t, 0.0f, 0.0f);  // outside the range: not analysed
      continue;
    }
    const auto p = getNearestDeltaframe(t, true);
    const auto nx = getNearestDeltaframe(t, false);
    if (p && nx) {
      filled.emplace_back(t, *p, *nx, capFpo, capColor);
    } else if (nx) {
      filled.emplace_back(t, nx->fpoDifference, nx->colorDifference);
    } else {
      filled.emplace_back(t, p->fpoDifference, p->colorDifference);
    }
  }
  deltaframeList = std::move(filled);
}
