// Drawing the difference graph of a two-hour film: a synthetic store of 180,000 samples
// (25 fps) with about 3,000 cuts, drawn by QXDatagramView into a 1200 x 150 image on Qt's
// offscreen platform. Targets: a repaint under 16 ms; a threshold change (new cut indices
// and evidThreshold, then a repaint) under 0.3 s.
// Reference measured in the same run: the same samples and bars drawn one vertex and one
// rectangle per sample, as a graph without the one-per-column drawing would.
//
//   bench_graph [benchmark options]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "views/QXDatagramView.h"

namespace {

constexpr int kSamples = 180000;  // two hours at 25 fps
constexpr int kWidth = 1200, kHeight = 150;

struct Store {
  std::vector<float> data;
  std::vector<int> cutsA, cutsB;  // two cut lists, as two thresholds give
};

// Noise around 1 with a spike every 60 frames on average (about 3,000 in all).
Store makeStore() {
  Store s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(0.2f, 1.6f), spike(2.0f, 12.0f), gap(0.0f, 1.0f);
  s.data.resize(kSamples);
  for (float& v : s.data) v = noise(rng);
  for (int i = 0; i < kSamples; ++i) {
    if (gap(rng) >= 1.0f / 60) continue;
    s.data[std::size_t(i)] = spike(rng);
    if (s.data[std::size_t(i)] >= 3.0f) s.cutsA.push_back(i);
    if (s.data[std::size_t(i)] >= 2.5f) s.cutsB.push_back(i);
  }
  return s;
}

const Store& store() {
  static const Store s = makeStore();
  return s;
}

QImage& canvas() {
  static QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  return image;
}

void renderInto(QXDatagramView& view) {
  canvas().fill(Qt::transparent);
  view.render(&canvas());
}

void BM_Repaint(benchmark::State& state) {
  QXDatagramView view;
  view.resize(kWidth, kHeight);
  view.setEvidIndex(store().cutsA);
  view.setData(store().data);
  for (auto _ : state) renderInto(view);
  state.counters["bars"] = double(view.barViews().size());
}

// The view's drawing alone: no clearing of the image, no QWidget::render around it.
void BM_DrawGraph(benchmark::State& state) {
  QXDatagramView view;
  view.resize(kWidth, kHeight);
  view.setEvidIndex(store().cutsA);
  view.setData(store().data);
  QPainter painter(&canvas());
  for (auto _ : state) view.drawGraph(painter);
}

// Clearing the image, which every repaint does first.
void BM_ReferenceClear(benchmark::State& state) {
  for (auto _ : state) canvas().fill(Qt::transparent);
}

void BM_ThresholdChange(benchmark::State& state) {
  QXDatagramView view;
  view.resize(kWidth, kHeight);
  view.setData(store().data);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    view.setEvidIndex(flip ? store().cutsB : store().cutsA);
    view.setEvidThreshold(flip ? 11.5f : 11.0f);
    renderInto(view);
  }
  state.counters["bars"] = double(view.barViews().size());
}

// One vertex per sample and one rectangle per cut, straight from the samples.
void BM_ReferenceEverySample(benchmark::State& state) {
  const std::vector<float>& data = store().data;
  float top = 0;
  for (float v : data) top = std::max(top, v);
  for (auto _ : state) {
    canvas().fill(Qt::transparent);
    QPainter painter(&canvas());
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = double(kWidth) / (kSamples - 1), yScale = kHeight / double(top);
    QPolygonF outline;
    outline.reserve(kSamples + 2);
    outline << QPointF(0, kHeight);
    for (int k = 0; k < kSamples; ++k)
      outline << QPointF(k * step, kHeight - data[std::size_t(k)] * yScale);
    outline << QPointF(kWidth, kHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.65f, 0.65f, 0.65f, 0.75f));
    painter.drawPolygon(outline);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i : store().cutsA) {
      const double h = data[std::size_t(i)] * yScale;
      painter.fillRect(QRectF(double(i) / kSamples * kWidth, kHeight - h, 1, h),
                       QColor(255, 192, 0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::printf("# %d samples, %zu cuts (%zu in the second list), drawn at %d x %d\n", kSamples,
              store().cutsA.size(), store().cutsB.size(), kWidth, kHeight);
  std::fflush(stdout);
  benchmark::RegisterBenchmark("BM_Repaint", BM_Repaint)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DrawGraph", BM_DrawGraph)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ThresholdChange", BM_ThresholdChange)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReferenceClear", BM_ReferenceClear)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReferenceEverySample", BM_ReferenceEverySample)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
