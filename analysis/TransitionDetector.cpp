#include "analysis/TransitionDetector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A frame whose luma spread is this small is a uniform picture (a hold); black up to
// kBlackMean, white from kWhiteMean.
constexpr float kUniformSpread = 3.0f;
constexpr float kBlackMean = 40.0f;
constexpr float kNearUniformSpread = 10.0f;
constexpr float kWhiteMean = 215.0f;
// A fade changes the picture by at least this much (RMS of the pixels, 0..255): a dark
// title on black still fades.
constexpr double kMinFadeDepth = 8.0;
// The frame next to the hold lies at most this share of the fade's depth away from it.
constexpr double kMaxFirstStep = 0.6;
// The ends of a dissolve differ at least this much.
constexpr double kMinDissolveChange = 14.0;
// A frame inside a transition lies this close to the mix of the span's ends, relative to
// the distance of the ends, plus a floor for grain and compression.
constexpr double kBlendResidual = 0.22;
constexpr double kResidualFloor = 2.0;
// The mixing weight may fall back this much from one frame to the next (motion, noise).
constexpr double kWeightSlack = 0.12;
// Inside a dissolve no single frame carries more than this share of the change: a larger
// step is a hard cut.
constexpr double kMaxWeightStep = 0.45;
// Frames inside a dissolve of two unrelated pictures keep about half their fine detail
// (mid-way); a moving camera keeps all of it. A dissolve must lose at least this share
// of what the ends' detail predicts somewhere in its middle half.
constexpr double kMaxDetailRatio = 0.8;
// The shortest side of a dip.
constexpr std::int64_t kMinDipSide = 2;
// A dissolve changes the picture at least this many times faster than its shots do.
constexpr double kTwinRatio = 1.6;
// Once a fade has a few frames, one frame may not add more than this share of the distance
// from the hold.
constexpr double kMaxJump = 0.4;
// Where a fade reaches its shot: this share short of the furthest frame of the walk.
constexpr double kPlateau = 0.08;
// The mixing weight keeps within this of a steady pace from one end to the other.
constexpr double kMaxPaceDrift = 0.3;
// A step between two frames of a dissolve is at most this many times their median.
constexpr double kSpikeRatio = 3.0;
// Progress of the mix at which a frame counts as part of the change.
constexpr double kEdgeWeight = 0.06;

enum class Hold { None, Black, White };

struct Frames {
  const FrameTones& tones;
  std::int64_t first, last;
  std::vector<std::vector<float>> values;  // empty where no tone
  std::vector<FrameTone> tone;
  std::vector<bool> known;

  Frames(const FrameTones& t, std::int64_t f, std::int64_t l) : tones(t), first(f), last(l) {
    const std::size_t n = std::size_t(std::max<std::int64_t>(0, l - f + 1));
    values.resize(n);
    tone.resize(n);
    known.resize(n, false);
    std::size_t dims = 0;
    for (std::int64_t i = f; i <= l; ++i) {
      const auto t1 = t.get(i);
      if (!t1) continue;
      std::vector<float> v = t1->values();
      if (dims == 0) dims = v.size();
      if (v.size() != dims) continue;  // another grid (cannot happen within one run)
      values[std::size_t(i - f)] = std::move(v);
      tone[std::size_t(i - f)] = *t1;
      known[std::size_t(i - f)] = true;
    }
  }
  bool has(std::int64_t i) const { return i >= first && i <= last && known[std::size_t(i - first)]; }
  const std::vector<float>& v(std::int64_t i) const { return values[std::size_t(i - first)]; }
  const FrameTone& t(std::int64_t i) const { return tone[std::size_t(i - first)]; }
  bool allKnown(std::int64_t a, std::int64_t b) const {
    for (std::int64_t i = a; i <= b; ++i)
      if (!has(i)) return false;
    return true;
  }
  // Nearly uniform: what a fade ends in when its last frame is not quite a hold.
  Hold nearHold(std::int64_t i) const {
    if (!has(i)) return Hold::None;
    const FrameTone& x = t(i);
    if (x.spread > kNearUniformSpread) return Hold::None;
    if (x.mean <= kBlackMean) return Hold::Black;
    if (x.mean >= kWhiteMean) return Hold::White;
    return Hold::None;
  }
  // A uniform frame: dark ones are black, light ones white. The first and last frame
  // may be nearly uniform: a movie that fades in or out all the way to its end.
  Hold hold(std::int64_t i) const {
    if (!has(i)) return Hold::None;
    const FrameTone& x = t(i);
    if (x.spread <= kUniformSpread) return x.mean < 128 ? Hold::Black : Hold::White;
    if (i == first || i == last) return nearHold(i);
    return Hold::None;
  }
};

double rms(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    s += d * d;
  }
  return a.empty() ? 0 : std::sqrt(s / double(a.size()));
}

// The weight w and the RMS residual of x as a + w (b - a).
struct Fit {
  double weight = 0, residual = 0;
};
Fit blendFit(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& x) {
  double uu = 0, wu = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double u = double(b[i]) - a[i], w = double(x[i]) - a[i];
    uu += u * u;
    wu += w * u;
  }
  Fit fit;
  if (uu <= 0) return fit;
  fit.weight = wu / uu;
  double r = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(x[i]) - a[i] - fit.weight * (double(b[i]) - a[i]);
    r += d * d;
  }
  fit.residual = std::sqrt(r / double(a.size()));
  return fit;
}

struct Ramp {
  std::int64_t first = 0, last = 0;
};

// How far a frame is from a uniform picture of the given level: the RMS difference of its
// pixels from that level, from the luma mean and spread alone. Camera and subject motion
// hardly move it; a fade takes it down to 0 in steady steps.
double fromLevel(const FrameTone& t, double level) {
  const double m = double(t.mean) - level;
  return std::sqrt(double(t.spread) * t.spread + m * m);
}

// A fade between frame `hold` (uniform) and the picture on side `dir` (-1: before it, a fade
// out; +1: after it, a fade in). Walks away from the hold while the frames keep moving away
// from its level at a steady pace; the fade ends where they come within kPlateau of the
// furthest. The frame
// next to the hold must be a step on the way (a ramp, not a jump).
std::optional<Ramp> fadeBeside(const Frames& fr, std::int64_t hold, int dir, std::int64_t maxLen) {
  const double level = fr.t(hold).mean;
  std::vector<double> e;  // distance from the hold's level, frame hold + dir * (i + 1)
  for (std::int64_t i = 1; i <= maxLen; ++i) {
    const std::int64_t k = hold + dir * i;
    if (!fr.has(k) || fr.hold(k) != Hold::None) break;
    const double ek = fromLevel(fr.t(k), level);
    // The picture must keep moving away from the hold (a little noise allowed) ...
    if (!e.empty() && ek < e.back() - std::max(1.0, 0.03 * e.back())) break;
    if (e.size() >= 3) {
      // ... at no less than half the pace the fade had so far (three frames that hardly
      // grow: the shot is reached) ...
      const double rate = (e.back() - e.front()) / double(e.size() - 1);
      if (ek - e[e.size() - 3] < std::max(0.2, 1.5 * rate)) break;
      // ... and without a jump (a hard cut into another shot).
      if (ek - e.back() > kMaxJump * ek) break;
    }
    e.push_back(ek);
  }
  if (e.empty()) return std::nullopt;
  const double top = *std::max_element(e.begin(), e.end());
  if (top < kMinFadeDepth || e.front() > kMaxFirstStep * top) return std::nullopt;
  // The fade's frames: from the hold up to the first frame within kPlateau of the full
  // picture (the shot itself may go on brightening a little beyond it).
  std::int64_t n = 0;
  while (std::size_t(n) < e.size() && e[std::size_t(n)] < top - std::max(1.0, kPlateau * top)) ++n;
  if (n < 1) return std::nullopt;
  Ramp r;
  if (dir < 0) {
    r.first = hold - n;
    r.last = hold - 1;
  } else {
    r.first = hold + 1;
    r.last = hold + n;
  }
  return r;
}

struct Candidate {
  std::int64_t a, b;  // the window's ends
  std::int64_t first, last;
  double change;     // distance of the ends
  double residual;   // largest residual share
};

// The dissolve test of the window a .. b (both ends outside the change).
std::optional<Candidate> dissolveIn(const Frames& fr, std::int64_t a, std::int64_t b,
                                    std::int64_t minFrames) {
  const std::vector<float>& va = fr.v(a);
  const std::vector<float>& vb = fr.v(b);
  const double change = rms(va, vb);
  if (change < kMinDissolveChange) return std::nullopt;
  const double limit = kBlendResidual * change + kResidualFloor;
  double previous = 0, worst = 0;
  std::int64_t first = -1, last = -1;
  double detailShare = 1e9;
  for (std::int64_t k = a + 1; k < b; ++k) {
    const Fit f = blendFit(va, vb, fr.v(k));
    if (f.residual > limit) return std::nullopt;
    if (f.weight < -0.15 || f.weight > 1.15) return std::nullopt;
    if (f.weight < previous - kWeightSlack) return std::nullopt;
    if (f.weight - std::max(previous, 0.0) > kMaxWeightStep) return std::nullopt;
    // An editor's dissolve mixes at a steady pace (a slow move that drifts into a mix
    // does not).
    if (std::abs(f.weight - double(k - a) / double(b - a)) > kMaxPaceDrift) return std::nullopt;
    previous = std::max(previous, f.weight);
    worst = std::max(worst, f.residual / change);
    if (f.weight >= kEdgeWeight && first < 0) first = k;
    if (f.weight <= 1 - kEdgeWeight) last = k;
    if (f.weight >= 0.25 && f.weight <= 0.75) {
      const double w = std::clamp(f.weight, 0.0, 1.0);
      const double linear = (1 - w) * fr.t(a).detail + w * fr.t(b).detail;
      if (linear > 1.0) detailShare = std::min(detailShare, double(fr.t(k).detail) / linear);
    }
  }
  if (1 - previous > kMaxWeightStep) return std::nullopt;  // the last frame jumps: a cut
  if (first < 0 || last < first || last - first + 1 < minFrames) return std::nullopt;
  if (detailShare > kMaxDetailRatio) return std::nullopt;  // motion, not a mix
  // Twin comparison: the picture changes faster inside the span than around it. A focus
  // pull or a slow move that happens to look like a mix changes at the pace of its shot.
  const std::int64_t reach = std::max<std::int64_t>(4, last - first + 1);
  std::vector<double> around;
  for (std::int64_t k = a - reach + 1; k <= a; ++k)
    if (fr.has(k) && fr.has(k - 1)) around.push_back(rms(fr.v(k - 1), fr.v(k)));
  for (std::int64_t k = b + 1; k <= b + reach; ++k)
    if (fr.has(k) && fr.has(k - 1)) around.push_back(rms(fr.v(k - 1), fr.v(k)));
  double inside = 0;
  std::vector<double> steps;
  for (std::int64_t k = a + 1; k <= b; ++k) {
    steps.push_back(rms(fr.v(k - 1), fr.v(k)));
    if (k >= first && k <= last + 1) inside += steps.back();
  }
  inside /= double(last - first + 2);
  // No step stands out of the others: one that does is a cut inside the window, however
  // small it is beside the change of the whole window.
  {
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (*std::max_element(steps.begin(), steps.end()) > kSpikeRatio * median + kResidualFloor) return std::nullopt;
  }
  if (!around.empty()) {
    std::nth_element(around.begin(), around.begin() + std::ptrdiff_t(around.size() / 2), around.end());
    const double pace = around[around.size() / 2];
    if (inside < kTwinRatio * pace + kResidualFloor * 0.5) return std::nullopt;
  }
  return Candidate{a, b, first, last, change, worst};
}

bool overlaps(const TransitionSpan& s, std::int64_t a, std::int64_t b) {
  return !(b < s.first || a > s.last);
}

}  // namespace

std::vector<TransitionSpan> TransitionDetector::find(const FrameTones& tones, double fps,
                                                     std::int64_t first, std::int64_t last) {
  return find(tones, fps, first, last, Options{});
}

std::vector<TransitionSpan> TransitionDetector::find(const FrameTones& tones, double fps,
                                                     std::int64_t first, std::int64_t last,
                                                     const Options& options) {
  std::vector<TransitionSpan> spans;
  if (!(fps > 0)) return spans;
  if (last < 0 || last >= tones.frames()) last = tones.frames() - 1;
  first = std::max<std::int64_t>(first, 0);
  if (last - first + 1 < options.minFrames + 2) return spans;
  const Frames fr(tones, first, last);

  // 1. Fades and dips, around the holds: runs of uniform frames of one colour.
  const std::int64_t maxFade = std::max<std::int64_t>(options.minFrames, std::llround(options.maxFadeSeconds * fps));
  const std::int64_t maxHold = std::max<std::int64_t>(1, std::llround(options.maxHoldSeconds * fps));
  struct Fade {
    std::int64_t first, last;
    Hold colour;
    bool in;
    std::int64_t holdFirst, holdLast;
  };
  std::vector<Fade> fades;
  for (std::int64_t i = first; i <= last;) {
    const Hold h = fr.hold(i);
    if (h == Hold::None) {
      ++i;
      continue;
    }
    std::int64_t j = i;
    while (j + 1 <= last && fr.hold(j + 1) == h) ++j;
    // Each side of a dip may be short (a quick dip falls into the hold in two frames); a
    // fade on its own needs minFrames.
    if (auto out = fadeBeside(fr, i, -1, maxFade); out && out->last - out->first + 1 >= kMinDipSide)
      fades.push_back({out->first, out->last, h, false, i, j});
    if (auto in = fadeBeside(fr, j, +1, maxFade); in && in->last - in->first + 1 >= kMinDipSide)
      fades.push_back({in->first, in->last, h, true, i, j});
    i = j + 1;
  }
  for (std::size_t i = 0; i < fades.size(); ++i) {
    const Fade& f = fades[i];
    const bool black = f.colour == Hold::Black;
    // A fade out, a short hold of the same colour, and a fade in right after it: a dip.
    if (!f.in && i + 1 < fades.size() && fades[i + 1].in && fades[i + 1].holdFirst == f.holdFirst &&
        f.holdLast - f.holdFirst + 1 <= maxHold) {
      spans.push_back({f.first, fades[i + 1].last,
                       black ? TransitionKind::DipToBlack : TransitionKind::DipToWhite});
      ++i;
      continue;
    }
    if (f.last - f.first + 1 < options.minFrames) continue;
    spans.push_back({f.first, f.last,
                     f.in ? (black ? TransitionKind::FadeInFromBlack : TransitionKind::FadeInFromWhite)
                          : (black ? TransitionKind::FadeOutToBlack : TransitionKind::FadeOutToWhite)});
  }

  // 2. Dissolves: windows around every frame, widening, where the frames between the ends
  // are mixes of them. Each centre keeps its widest passing window; overlapping candidates
  // give way to the one whose ends differ most (its ends lie outside the change).
  const std::int64_t maxHalf = std::max<std::int64_t>(2, std::llround(options.maxDissolveSeconds * fps / 2));
  std::vector<Candidate> candidates;
  for (std::int64_t c = first + 1; c < last; ++c) {
    if (!fr.has(c)) continue;
    std::optional<Candidate> best;
    for (std::int64_t h = 2; h <= maxHalf; h += (h < 8 ? 1 : h / 6)) {
      const std::int64_t a = c - h, b = c + h;
      if (a < first || b > last) break;
      if (!fr.has(a) || !fr.has(b) || !fr.allKnown(a, b)) break;
      if (fr.hold(a) != Hold::None || fr.hold(b) != Hold::None) break;  // fades are above
      if (auto cand = dissolveIn(fr, a, b, options.minFrames)) {
        if (!best || cand->change > best->change) best = cand;
      }
    }
    if (best) candidates.push_back(*best);
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.change != y.change) return x.change > y.change;
    return x.residual < y.residual;
  });
  std::vector<TransitionSpan> dissolves;
  for (const Candidate& c : candidates) {
    bool free = true;
    for (const TransitionSpan& s : spans) free = free && !overlaps(s, c.first - 1, c.last + 1);
    for (const TransitionSpan& s : dissolves) free = free && !overlaps(s, c.first - 1, c.last + 1);
    if (!free) continue;
    // A mix into (or out of) a nearly uniform picture is a fade whose last (first) frame
    // is not quite a hold: the end of a movie, a fade cut off early.
    TransitionKind kind = TransitionKind::Dissolve;
    if (const Hold h = fr.nearHold(c.b); h != Hold::None)
      kind = h == Hold::Black ? TransitionKind::FadeOutToBlack : TransitionKind::FadeOutToWhite;
    else if (const Hold h0 = fr.nearHold(c.a); h0 != Hold::None)
      kind = h0 == Hold::Black ? TransitionKind::FadeInFromBlack : TransitionKind::FadeInFromWhite;
    dissolves.push_back({c.first, c.last, kind});
  }
  spans.insert(spans.end(), dissolves.begin(), dissolves.end());
  std::sort(spans.begin(), spans.end(),
            [](const TransitionSpan& x, const TransitionSpan& y) { return x.first < y.first; });
  return spans;
}
