#include "analysis/FrameTones.h"

#include <algorithm>
#include <cmath>

std::optional<FrameTone> FrameTone::fromRGB(const std::uint8_t* rgb, int width, int height) {
  if (!rgb || width <= 0 || height <= 0) return std::nullopt;
  FrameTone tone;
  const int lw = std::min(width, kMaxLumaSide), lh = std::min(height, kMaxLumaSide);
  const int cw = std::min(width, kChromaSide), ch = std::min(height, kChromaSide);
  tone.lumaWidth = std::uint8_t(lw);
  tone.lumaHeight = std::uint8_t(lh);
  std::array<double, kLuma> ySum{};
  std::array<int, kLuma> yCount{};
  std::array<double, kChroma> cSum{};
  std::array<int, kChromaSide * kChromaSide> cCount{};
  double sum = 0, sumSq = 0;
  for (int y = 0; y < height; ++y) {
    const int ly = y * lh / height, cy = y * ch / height;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgb + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
      const double Y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      const double cb = 0.564 * (p[2] - Y), cr = 0.713 * (p[0] - Y);
      sum += Y;
      sumSq += Y * Y;
      const int li = ly * lw + x * lw / width;
      ySum[std::size_t(li)] += Y;
      ++yCount[std::size_t(li)];
      const int ci = cy * cw + x * cw / width;
      cSum[std::size_t(2 * ci)] += cb;
      cSum[std::size_t(2 * ci + 1)] += cr;
      ++cCount[std::size_t(ci)];
    }
  }
  for (int i = 0; i < lw * lh; ++i)
    tone.luma[std::size_t(i)] = std::uint8_t(
        std::clamp(std::lround(ySum[std::size_t(i)] / std::max(1, yCount[std::size_t(i)])), 0L, 255L));
  for (int i = 0; i < cw * ch * 2; ++i)
    tone.chroma[std::size_t(i)] = std::int8_t(std::clamp(
        std::lround(cSum[std::size_t(i)] / std::max(1, cCount[std::size_t(i / 2)])), -128L, 127L));
  double steps = 0;
  std::int64_t stepCount = 0;
  auto lumaAt = [&](int x, int y) {
    const std::uint8_t* p = rgb + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double here = lumaAt(x, y);
      if (x + 1 < width) {
        const double d = lumaAt(x + 1, y) - here;
        steps += d * d;
        ++stepCount;
      }
      if (y + 1 < height) {
        const double d = lumaAt(x, y + 1) - here;
        steps += d * d;
        ++stepCount;
      }
    }
  tone.detail = stepCount > 0 ? float(steps / double(stepCount)) : 0.0f;
  const double n = double(width) * height;
  tone.mean = float(sum / n);
  tone.spread = float(std::sqrt(std::max(0.0, sumSq / n - (sum / n) * (sum / n))));
  return tone;
}

std::vector<float> FrameTone::values() const {
  std::vector<float> v;
  const int nl = int(lumaWidth) * int(lumaHeight);
  v.reserve(std::size_t(nl + kChroma));
  for (int i = 0; i < nl; ++i) v.push_back(float(luma[std::size_t(i)]));
  for (const std::int8_t c : chroma) v.push_back(float(c));
  return v;
}

FrameTones::FrameTones(std::int64_t frames)
    : frames_(std::max<std::int64_t>(frames, 0)),
      tones_(std::size_t(frames_)),
      known_(std::size_t(frames_), false) {}

void FrameTones::set(std::int64_t frame, const FrameTone& tone) {
  if (frame < 0 || frame >= frames_) return;
  std::lock_guard lock(mutex_);
  tones_[std::size_t(frame)] = tone;
  known_[std::size_t(frame)] = true;
}

std::optional<FrameTone> FrameTones::get(std::int64_t frame) const {
  if (frame < 0 || frame >= frames_) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!known_[std::size_t(frame)]) return std::nullopt;
  return tones_[std::size_t(frame)];
}

std::size_t FrameTones::bytes() const {
  return std::size_t(frames_) * sizeof(FrameTone) + std::size_t(frames_) / 8;
}
