// The per-frame measure path: the feature print of a 32 x 18 image, the distance of two
// prints, the bytes a cached print holds, and the whole path from a decoded 1080p 4:2:0
// frame (crop, area resize to 32 x 18, 3 x 2 colour list, print). References measured in
// the same run: libswscale converting the whole frame to RGB24 (what the path avoids) and
// one plain read of every sample of the frame (memory speed).

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <random>

#include "platform/image/QXImageHelper.h"
#include "platform/vision/QXVision.h"

namespace {

// A colourful, textured 1080p yuv420p frame (limited range, BT.709): smooth waves for
// structure and colour, grain as a camera leaves it.
std::shared_ptr<const QXPlanes> hdFrame(int seed) {
  struct Memory {
    std::vector<std::uint8_t> plane[3];
  };
  auto memory = std::make_shared<Memory>();
  auto planes = std::make_shared<QXPlanes>();
  planes->layout = QXPlanes::Layout::YUV;
  planes->width = 1920;
  planes->height = 1080;
  planes->log2ChromaW = planes->log2ChromaH = 1;
  planes->matrix = QXPlanes::Matrix::BT709;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 6.28);
  const double a = phase(rng), b = phase(rng), c = phase(rng), d = phase(rng);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? 960 : 1920, h = p ? 540 : 1080;
    const int linesize = w + 64;  // decoders pad rows
    memory->plane[p].resize(std::size_t(linesize) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double xs = double(x) / w, ys = double(y) / h;
        double v;
        if (p == 0)
          v = 126 + 50 * std::sin(9 * xs + a) * std::cos(5 * ys + b) + 30 * std::sin(23 * xs * ys + c);
        else
          v = 128 + 35 * std::sin((p == 1 ? 4 : 7) * xs + (p == 1 ? c : d) + 3 * ys);
        v += double(rng() % 13) - 6;
        memory->plane[p][std::size_t(y) * linesize + x] = std::uint8_t(std::clamp(v, 16.0, 235.0));
      }
    planes->data[p] = memory->plane[p].data();
    planes->linesize[p] = linesize;
  }
  planes->owner = memory;
  return planes;
}

const QXRect kCentre{192, 108, 1536, 864};  // the middle 80 % (unflipped, pixels)

QXImage smallImage(int seed) {
  const QXImage frame = QXImage::fromPlanes(hdFrame(seed));
  return *QXImageHelper::resizeImage(QXImageHelper::crop(frame, kCentre), {32, 18});
}

void BM_PrintFrom32x18(benchmark::State& state) {
  const QXImage image = smallImage(1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto print = QXVision::getFeaturePrintObservationForImage(image);
    bytes = print->bytes();
    benchmark::DoNotOptimize(print);
  }
  state.counters["bytes_per_print"] = double(bytes);
}
BENCHMARK(BM_PrintFrom32x18);

void BM_PrintDistance(benchmark::State& state) {
  const FeaturePrint a = *QXVision::getFeaturePrintObservationForImage(smallImage(1));
  const FeaturePrint b = *QXVision::getFeaturePrintObservationForImage(smallImage(2));
  for (auto _ : state) benchmark::DoNotOptimize(QXVision::getDifferenceBetweenTwoFPO(a, b));
  state.counters["distance"] = *QXVision::getDifferenceBetweenTwoFPO(a, b);
}
BENCHMARK(BM_PrintDistance);

// Bytes of prints of real-looking frames: many seeds, the largest and the mean.
void BM_BytesPerPrint(benchmark::State& state) {
  std::vector<FeaturePrint> prints;
  for (int seed = 0; seed < 16; ++seed)
    prints.push_back(*QXVision::getFeaturePrintObservationForImage(smallImage(seed)));
  std::size_t largest = 0, total = 0;
  for (auto _ : state) {
    largest = total = 0;
    for (const auto& p : prints) {
      largest = std::max(largest, p.bytes());
      total += p.bytes();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["bytes_max"] = double(largest);
  state.counters["bytes_mean"] = double(total) / double(prints.size());
  state.counters["bytes_worst_case_32x18"] = double(
      prints[0].bytes() + (32 * 18 - prints[0].histogram().size()) * sizeof(std::uint32_t));
}
BENCHMARK(BM_BytesPerPrint)->Iterations(1);

void BM_PerFramePath1080p(benchmark::State& state) {
  const QXImage frame = QXImage::fromPlanes(hdFrame(1));
  for (auto _ : state) {
    const QXImage area = QXImageHelper::crop(frame, kCentre);
    auto small = QXImageHelper::resizeImage(area, {32, 18});
    auto colours = QXImageHelper::getColorList(area, {3, 2});
    auto print = QXVision::getFeaturePrintObservationForImage(*small);
    benchmark::DoNotOptimize(colours);
    benchmark::DoNotOptimize(print);
  }
}
BENCHMARK(BM_PerFramePath1080p)->Unit(benchmark::kMicrosecond);

void BM_PerFramePath1080pWholeFrame(benchmark::State& state) {
  const QXImage frame = QXImage::fromPlanes(hdFrame(1));
  for (auto _ : state) {
    auto small = QXImageHelper::resizeImage(frame, {32, 18});
    auto colours = QXImageHelper::getColorList(frame, {3, 2});
    auto print = QXVision::getFeaturePrintObservationForImage(*small);
    benchmark::DoNotOptimize(colours);
    benchmark::DoNotOptimize(print);
  }
}
BENCHMARK(BM_PerFramePath1080pWholeFrame)->Unit(benchmark::kMicrosecond);

// The same as the sparse runs do it: print image and colour list from one pass.
void BM_PerFramePath1080pWholeFrameOnePass(benchmark::State& state) {
  const QXImage frame = QXImage::fromPlanes(hdFrame(1));
  for (auto _ : state) {
    auto [small, colours] = QXImageHelper::resizeImageAndGetColorList(frame, {32, 18}, {3, 2});
    auto print = QXVision::getFeaturePrintObservationForImage(*small);
    benchmark::DoNotOptimize(colours);
    benchmark::DoNotOptimize(print);
  }
}
BENCHMARK(BM_PerFramePath1080pWholeFrameOnePass)->Unit(benchmark::kMicrosecond);

// Reference: the whole frame converted to RGB24 by libswscale (one thread).
void BM_ReferenceSwscaleToRGB1080p(benchmark::State& state) {
  const auto planes = hdFrame(1);
  std::unique_ptr<SwsContext, decltype(&sws_freeContext)> sws(
      sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 1920, 1080, AV_PIX_FMT_RGB24, SWS_POINT,
                     nullptr, nullptr, nullptr),
      &sws_freeContext);
  std::vector<std::uint8_t> rgb(1920 * 1080 * 3);
  std::uint8_t* dst[1] = {rgb.data()};
  const int dstStride[1] = {1920 * 3};
  for (auto _ : state) {
    sws_scale(sws.get(), planes->data, planes->linesize, 0, 1080, dst, dstStride);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_ReferenceSwscaleToRGB1080p)->Unit(benchmark::kMicrosecond);

// Reference: one read of every sample of the frame (a sum).
void BM_ReferenceReadFrame1080p(benchmark::State& state) {
  const auto planes = hdFrame(1);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? 960 : 1920, h = p ? 540 : 1080;
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = planes->data[p] + std::size_t(y) * planes->linesize[p];
        std::uint32_t rowSum = 0;
        for (int x = 0; x < w; ++x) rowSum += row[x];
        sum += rowSum;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReferenceReadFrame1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
