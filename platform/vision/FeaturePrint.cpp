#include "platform/vision/FeaturePrint.h"

#include <algorithm>
#include <cmath>

#include "platform/image/AreaWeights.h"

namespace {

// The area average of a w x h float plane over an nw x nh grid (the same exact weights
// as the image resize).
void resampleArea(const float* src, int w, const AreaAxis& xs, const AreaAxis& ys,
                  float* out) {
  const int nw = xs.targets;
  for (int j = 0; j < ys.targets; ++j) {
    for (int i = 0; i < nw; ++i) {
      float sum = 0;
      for (int n = 0; n < ys.count[j]; ++n) {
        const float* row = src + std::ptrdiff_t(ys.first[j] + n) * w + xs.first[i];
        float rowSum = 0;
        for (int m = 0; m < xs.count[i]; ++m) rowSum += float(xs.weights[xs.offset[i] + m]) * row[m];
        sum += float(ys.weights[ys.offset[j] + n]) * rowSum;
      }
      out[j * nw + i] = sum / (float(xs.total[i]) * float(ys.total[j]));
    }
  }
}

// The grids of the structure and colour layout blocks for one image size. The analysis
// prints images of one size only, so each thread keeps the last set it made.
struct Grids {
  int w = 0, h = 0;
  AreaAxis x8, y8, x4, y4;
};

const Grids& gridsFor(int w, int h) {
  thread_local Grids grids;
  if (grids.w != w || grids.h != h) {
    grids.x8 = qxAreaAxis(0, w, 1, w, 8);
    grids.y8 = qxAreaAxis(0, h, 1, h, 8);
    grids.x4 = qxAreaAxis(0, w, 1, w, 4);
    grids.y4 = qxAreaAxis(0, h, 1, h, 4);
    grids.w = w;
    grids.h = h;
  }
  return grids;
}

void meanAndSpread(const float* v, int n, double& mean, double& spread) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += v[i];
  mean = sum / n;
  double squares = 0;
  for (int i = 0; i < n; ++i) squares += (v[i] - mean) * (v[i] - mean);
  spread = std::sqrt(squares / n);
}

// The two bins a coordinate (in bin units, 0 to bins) is shared between: bin centres lie at
// k + 0.5, and a coordinate beyond the outer centres belongs to the outer bin alone.
struct SoftBin {
  int low;
  float highWeight;  // the weight of low + 1; low gets 1 - highWeight
};

SoftBin softBin(float coordinate, int bins) {
  const float u = std::clamp(coordinate - 0.5f, 0.0f, float(bins - 1));
  const int low = std::min(int(u), bins - 2);
  return {low, u - float(low)};
}

}  // namespace

FeaturePrint FeaturePrint::fromRGB(const std::uint8_t* rgb, int width, int height) {
  FeaturePrint print;
  if (!rgb || width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels ||
      width * height > kMaxPixels)
    return print;
  const int n = width * height;
  std::array<float, kMaxPixels> ys, cbs, crs;
  std::array<float, kHistogramBins> mass{};
  for (int i = 0; i < n; ++i) {
    const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float cb = 0.564f * (b - y), cr = 0.713f * (r - y);
    ys[i] = y;
    cbs[i] = cb;
    crs[i] = cr;
    // Y in [0, 256) over 16 bins; Cb + 128 and Cr + 128 in (0, 256) over 8 each.
    const SoftBin yb = softBin(y * (1.0f / 16), kLumaBins);
    const SoftBin cbb = softBin((cb + 128.0f) * (1.0f / 32), kChromaBins);
    const SoftBin crb = softBin((cr + 128.0f) * (1.0f / 32), kChromaBins);
    const float wy[2] = {1.0f - yb.highWeight, yb.highWeight};
    const float wcb[2] = {1.0f - cbb.highWeight, cbb.highWeight};
    const float wcr[2] = {1.0f - crb.highWeight, crb.highWeight};
    for (int a = 0; a < 2; ++a)
      for (int c = 0; c < 2; ++c) {
        const int row = ((yb.low + a) * kChromaBins + cbb.low + c) * kChromaBins + crb.low;
        const float w = wy[a] * wcb[c];
        mass[row] += w * wcr[0];
        mass[row + 1] += w * wcr[1];
      }
  }

  float dense[kDense];
  float* s = dense;
  float* c = s + kStructure;
  float* g = c + kLayout;

  // S: luma structure on 8 x 8, contrast-normalised (a floor on the spread keeps flat
  // pictures from amplifying noise).
  const Grids& grids = gridsFor(width, height);
  resampleArea(ys.data(), width, grids.x8, grids.y8, s);
  double mean, spread;
  meanAndSpread(s, kStructure, mean, spread);
  const double structureScale = 1.0 / (8.0 * std::max(spread, 6.0));
  for (int i = 0; i < kStructure; ++i) s[i] = float((s[i] - mean) * structureScale);

  // C: chroma layout on 4 x 4.
  float cb4[16], cr4[16];
  resampleArea(cbs.data(), width, grids.x4, grids.y4, cb4);
  resampleArea(crs.data(), width, grids.x4, grids.y4, cr4);
  for (int i = 0; i < 16; ++i) {
    c[2 * i] = cb4[i] / 256.0f;
    c[2 * i + 1] = cr4[i] / 256.0f;
  }

  // G: brightness and contrast of the whole picture.
  meanAndSpread(ys.data(), n, mean, spread);
  g[0] = float(0.5 * (mean - 128.0) / 128.0);
  g[1] = float(0.5 * spread / 64.0);

  auto data = std::make_shared<Data>();
  for (int i = 0; i < kDense; ++i)
    data->dense[i] = std::int16_t(std::lround(std::clamp(dense[i], -1.5f, 1.5f) / kDenseStep));

  // H: the non-empty bins in ascending order, each bin's value 6 sqrt(mass / pixels).
  std::size_t filled = 0;
  for (float m : mass) filled += m > 0;
  data->histogram.reserve(filled);
  const float massScale = kHistogramWeight * kHistogramWeight / float(n);
  for (int i = 0; i < kHistogramBins; ++i) {
    if (!(mass[i] > 0)) continue;
    const auto level = std::uint32_t(std::lround(std::sqrt(mass[i] * massScale) / kValueStep));
    if (level == 0) continue;  // a trace of a pixel's weight, below the storage step
    data->histogram.push_back(level << kIndexBits | std::uint32_t(i));
  }
  data->pixels = n;
  print.data_ = std::move(data);
  return print;
}

std::array<float, FeaturePrint::kDense> FeaturePrint::dense() const {
  std::array<float, kDense> values{};
  if (data_)
    for (int i = 0; i < kDense; ++i) values[i] = float(data_->dense[i]) * kDenseStep;
  return values;
}

std::vector<FeaturePrint::Bin> FeaturePrint::histogram() const {
  std::vector<Bin> bins;
  if (!data_) return bins;
  bins.reserve(data_->histogram.size());
  const float pixelsPerSquare = float(data_->pixels) / (kHistogramWeight * kHistogramWeight);
  for (const std::uint32_t word : data_->histogram) {
    const float value = binValue(word);
    bins.push_back({std::uint16_t(binIndex(word)), value * value * pixelsPerSquare});
  }
  return bins;
}

int FeaturePrint::pixelCount() const { return data_ ? data_->pixels : 0; }

float FeaturePrint::histogramValue(const Bin& bin) const {
  return data_ ? kHistogramWeight * std::sqrt(bin.mass / float(data_->pixels)) : 0.0f;
}

std::vector<float> FeaturePrint::expanded() const {
  std::vector<float> v(kDense + kHistogramBins, 0.0f);
  const std::array<float, kDense> d = dense();
  std::copy(d.begin(), d.end(), v.begin());
  if (data_)
    for (const std::uint32_t word : data_->histogram) v[kDense + binIndex(word)] = binValue(word);
  return v;
}

float FeaturePrint::distance(const FeaturePrint& a, const FeaturePrint& b) {
  const Data& da = *a.data_;
  const Data& db = *b.data_;
  // Every sum runs in a fixed order over fixed positions, and a difference only changes
  // sign when the prints swap, so the result does not depend on the argument order.
  float partial[8] = {};
  for (int i = 0; i < kDense; ++i) {
    const float d = float(da.dense[i] - db.dense[i]) * kDenseStep;
    partial[i % 8] += d * d;
  }
  alignas(32) float diff[kHistogramBins] = {};
  for (const std::uint32_t word : da.histogram) diff[binIndex(word)] = binValue(word);
  for (const std::uint32_t word : db.histogram) diff[binIndex(word)] -= binValue(word);
  for (int i = 0; i < kHistogramBins; i += 8)
    for (int k = 0; k < 8; ++k) partial[k] += diff[i + k] * diff[i + k];
  float sum = 0;
  for (float p : partial) sum += p;
  // Equal prints (a repeated frame) stay at 0; every other pair carries the allowance.
  if (sum == 0) return 0.0f;
  return kDistanceScale * std::sqrt(sum + kNoise * kNoise);
}

std::size_t FeaturePrint::bytes() const {
  std::size_t n = sizeof(FeaturePrint);
  if (data_) {
    // make_shared puts the control block (two counts and a vtable pointer) beside Data.
    n += sizeof(Data) + 2 * sizeof(long) + sizeof(void*);
    n += data_->histogram.capacity() * sizeof(std::uint32_t);
  }
  return n;
}
