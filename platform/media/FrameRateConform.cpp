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
// about half of it or a third or a quarter (every other frame missing), the median of those.
// Steps shorter still are no frame duration (two frames a tick apart, reordering noise) and
// would make the rate thousands of frames a second.
std::int64_t typicalStep(const std::vector<std::int64_t>& steps) {
  const std::int64_t m = median(steps);
  std::vector<std::int64_t> small;
  for (std::int64_t s : steps)
    if (double(s) <= 0.6 * double(m) && double(s) >= 0.2 * double(m)) small.push_back(s);
  return small.size() * 5 >= steps.size() ? median(small) : m;
}

// Ticks per grid frame that fit the timestamps best (least squares of time over grid
// index), given a first guess of the step. The grid index of each frame is counted from
// the guess; a second round counts it from the first round's fit. A pause longer than
// kLongPause steps splits the timestamps into stretches that are fitted together but each
// from its own start: counted in steps of a guess a little off, a pause of hours would
// otherwise outweigh every frame.
constexpr double kLongPause = 16;
double fittedStep(const std::vector<std::int64_t>& times, double step) {
  std::vector<std::size_t> starts{0};  // first timestamp of every stretch
  for (std::size_t i = 1; i < times.size(); ++i)
    if (double(times[i] - times[i - 1]) > kLongPause * step) starts.push_back(i);
  starts.push_back(times.size());
  // Counted in steps of the median, a stretch of jittered frames comes out a few frames
  // short or long, and the fit then confirms the wrong count. When the stretches' length over
  // their frames lies near the median, no frame is missing: that is the better guess.
  long double span = 0, stepsCounted = 0;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    span += (long double)(times[starts[k + 1] - 1] - times[starts[k]]);
    stepsCounted += (long double)(starts[k + 1] - 1 - starts[k]);
  }
  if (stepsCounted > 0) {
    const double even = double(span / stepsCounted);
    if (std::fabs(even / step - 1) < 0.1) step = even;
  }
  for (int round = 0; round < 2; ++round) {
    long double covariance = 0, variance = 0;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
      const std::size_t first = starts[k], end = starts[k + 1];
      const std::int64_t origin = times[first];
      std::vector<double> index(end - first);
      double cumulative = 0;
      for (std::size_t i = first + 1; i < end; ++i) {
        if (round == 0) {
          // A step of less than half a frame shares a grid frame: counting it as a whole
          // frame (two frames a tick apart, a frame early then one late) would shorten the
          // fitted step by a frame every time.
          cumulative += std::round(double(times[i] - times[i - 1]) / step);
          index[i - first] = cumulative;
        } else {
          index[i - first] = std::round(double(times[i] - origin) / step);
        }
      }
      long double meanIndex = 0, meanTime = 0;
      for (std::size_t i = first; i < end; ++i) {
        meanIndex += index[i - first];
        meanTime += (long double)(times[i] - origin);
      }
      meanIndex /= (long double)(end - first);
      meanTime /= (long double)(end - first);
      for (std::size_t i = first; i < end; ++i) {
        const long double di = index[i - first] - meanIndex;
        covariance += di * ((long double)(times[i] - origin) - meanTime);
        variance += di * di;
      }
    }
    if (!(variance > 0) || !(covariance > 0)) break;
    step = double(covariance / variance);
  }
  return step;
}

bool near(double rate, double fitted) { return std::fabs(rate / fitted - 1) < 0.005; }

// The declared rate or a standard rate near the fitted one; else a standard rate near the
// median step's (a few odd steps can pull a fit on a short file off by more than the first
// tolerance, never the median); else the fitted rate rounded to a thousandth of a frame a
// second (never a rational like 76943/3186 in every export).
Rational nominalRate(double fitted, double medianRate, AVRational declared) {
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
  for (const Rational& r : kStandard) {
    if (std::fabs(r.value() / medianRate - 1) < 0.01 &&
        (!best || std::fabs(r.value() - medianRate) < std::fabs(best->value() - medianRate)))
      best = &r;
  }
  if (best) return *best;
  const double thousandths = std::round(fitted * 1000);
  if (!(thousandths >= 1 && thousandths < double(INT32_MAX))) return {};
  return snapFrameRate(AVRational{int(thousandths), 1000});
}

// Closes up the longest pauses while the grid is longer than kGridFramesPerFrame times the
// frames (a few dropped frames, or a still screen of a recording, stay as they are). First
// pass: pauses of more than kLongPause frames keep kHeldGapFrames frames, so that
// the picture visibly holds and the presentation times of reordered frames (a few frames off
// their decode times) stay on their side of it. Second pass, only for a file made of pauses:
// every step longer than two frames becomes one frame. Afterwards the grid holds at most
// about twice the frames.
void closeLongGaps(ConformedRate& conformed, const std::vector<std::int64_t>& timestamps,
                   const std::vector<std::int64_t>& steps, std::int64_t step) {
  const std::int64_t frames = std::int64_t(timestamps.size());
  const std::int64_t bound = kGridFramesPerFrame * frames + 64;
  if (conformed.frameCount <= bound) return;
  std::vector<std::int64_t> kept = steps;
  std::vector<std::size_t> longest(steps.size());
  for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = i;
  std::sort(longest.begin(), longest.end(), [&](std::size_t a, std::size_t b) {
    return steps[a] != steps[b] ? steps[a] > steps[b] : a < b;
  });
  __int128 total = 0;
  for (std::int64_t s : steps) total += s;
  auto gridFrames = [&] {
    ConformedRate probe = conformed;
    probe.gaps.clear();
    return probe.frameOf(std::int64_t(conformed.origin + total)) + 1;
  };
  const struct {
    std::int64_t longerThan, keep;
  } passes[] = {{std::int64_t(kLongPause) * step, kHeldGapFrames * step}, {2 * step, step}};
  std::int64_t count = conformed.frameCount;
  for (const auto& pass : passes) {
    for (std::size_t i : longest) {
      if (count <= bound || kept[i] <= pass.longerThan) break;
      total -= kept[i] - pass.keep;
      kept[i] = pass.keep;
      count = gridFrames();
    }
  }
  conformed.gaps.clear();
  std::int64_t removed = 0, closed = timestamps.front();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (kept[i] != steps[i]) {
      removed += steps[i] - kept[i];
      conformed.longestGap = std::max(conformed.longestGap, steps[i]);
      // The midpoints of the pause on both time lines.
      conformed.gaps.push_back({timestamps[i] + steps[i] / 2, closed + kept[i] / 2, removed});
    }
    closed += kept[i];
  }
  conformed.frameCount = count;
}

}  // namespace

std::int64_t ConformedRate::frameOf(std::int64_t timestamp) const {
  // round((timestamp - origin) * timeBase * rate) on the closed-up time line, exact in
  // integers.
  const __int128 num = __int128(closeGaps(timestamp, gaps) - origin) * timeBase.num * rate.num;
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
  const double medianRate = double(timeBase.den) / (double(step) * double(timeBase.num));
  conformed.rate = nominalRate(fitted, medianRate, declaredRate);
  if (conformed.rate.num <= 0 || conformed.rate.den <= 0) return std::nullopt;
  conformed.origin = timestamps.front();
  conformed.timeBase = timeBase;
  conformed.frameCount = conformed.frameOf(timestamps.back()) + 1;
  closeLongGaps(conformed, timestamps, steps, step);
  return conformed;
}

}  // namespace media
