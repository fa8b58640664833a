#include "platform/media/FrameRateConform.h"

#include <algorithm>
#include <cmath>

#include "platform/media/MediaProbe.h"

namespace media {
namespace {

std::int64_t median(std::vector<std::int64_t> values) {
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The typical step between frames: the median step, or, when a good share of the steps are
// about half of it or less (every other frame missing), the median of those.
std::int64_t typicalStep(const std::vector<std::int64_t>& steps) {
  const std::int64_t m = median(steps);
  std::vector<std::int64_t> small;
  for (std::int64_t s : steps)
    if (double(s) <= 0.6 * double(m)) small.push_back(s);
  return small.size() * 5 >= steps.size() ? median(small) : m;
}

// Ticks per grid frame that fit the timestamps best (least squares of time over grid
// index), given a first guess of the step. The grid index of each frame is counted from
// the guess; a second round counts it from the first round's fit.
double fittedStep(const std::vector<std::int64_t>& times, double step) {
  for (int round = 0; round < 2; ++round) {
    std::vector<double> index(times.size());
    double cumulative = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
      if (round == 0) {
        cumulative += std::max(1.0, std::round(double(times[i] - times[i - 1]) / step));
        index[i] = cumulative;
      } else {
        index[i] = std::round(double(times[i] - times[0]) / step);
      }
    }
    long double meanIndex = 0, meanTime = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      meanIndex += index[i];
      meanTime += (long double)(times[i] - times[0]);
    }
    meanIndex /= (long double)times.size();
    meanTime /= (long double)times.size();
    long double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const long double di = index[i] - meanIndex;
      covariance += di * ((long double)(times[i] - times[0]) - meanTime);
      variance += di * di;
    }
    if (!(variance > 0) || !(covariance > 0)) break;
    step = double(covariance / variance);
  }
  return step;
}

bool near(double rate, double fitted) { return std::fabs(rate / fitted - 1) < 0.005; }

Rational nominalRate(double fitted, AVRational declared) {
  if (declared.num > 0 && declared.den > 0 && near(av_q2d(declared), fitted))
    return snapFrameRate(declared);
  static constexpr Rational kStandard[] = {
      {24000, 1001}, {24, 1},  {25, 1},  {30000, 1001},  {30, 1},  {48, 1},  {50, 1},
      {60000, 1001}, {60, 1},  {90, 1},  {100, 1},       {120000, 1001}, {120, 1},
      {240, 1},      {15, 1},  {12, 1},  {10, 1},        {8, 1},   {5, 1}};
  const Rational* best = nullptr;
  for (const Rational& r : kStandard) {
    if (near(r.value(), fitted) &&
        (!best || std::fabs(r.value() - fitted) < std::fabs(best->value() - fitted)))
      best = &r;
  }
  if (best) return *best;
  return snapFrameRate(av_d2q(fitted, 100000));
}

}  // namespace

std::int64_t ConformedRate::frameOf(std::int64_t timestamp) const {
  // round((timestamp - origin) * timeBase * rate), exact in integers.
  const __int128 num = __int128(timestamp - origin) * timeBase.num * rate.num;
  const __int128 den = __int128(timeBase.den) * rate.den;
  return std::int64_t(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

std::optional<ConformedRate> conformFrameRate(std::vector<std::int64_t> timestamps,
                                              AVRational timeBase, AVRational declaredRate) {
  if (timeBase.num <= 0 || timeBase.den <= 0) return std::nullopt;
  std::sort(timestamps.begin(), timestamps.end());
  timestamps.erase(std::unique(timestamps.begin(), timestamps.end()), timestamps.end());
  if (timestamps.size() < 3) return std::nullopt;

  std::vector<std::int64_t> steps;
  steps.reserve(timestamps.size() - 1);
  for (std::size_t i = 1; i < timestamps.size(); ++i)
    steps.push_back(timestamps[i] - timestamps[i - 1]);
  const std::int64_t step = typicalStep(steps);
  if (step <= 0) return std::nullopt;
  // Containers that store milliseconds step 33, 33, 34: one tick is rounding, not a
  // variable rate.
  const std::int64_t tolerance = std::max<std::int64_t>(1, step / 50);
  if (std::all_of(steps.begin(), steps.end(),
                  [&](std::int64_t s) { return std::llabs(s - step) <= tolerance; }))
    return std::nullopt;

  const double ticksPerFrame = fittedStep(timestamps, double(step));
  const double fitted = double(timeBase.den) / (ticksPerFrame * double(timeBase.num));
  if (!std::isfinite(fitted) || fitted <= 0) return std::nullopt;

  ConformedRate conformed;
  conformed.rate = nominalRate(fitted, declaredRate);
  if (conformed.rate.num <= 0 || conformed.rate.den <= 0) return std::nullopt;
  conformed.origin = timestamps.front();
  conformed.timeBase = timeBase;
  conformed.frameCount = conformed.frameOf(timestamps.back()) + 1;
  return conformed;
}

}  // namespace media
