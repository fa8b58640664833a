// The difference graph's model (visible indices, bar geometry, which samples are marked,
// the index under a position) in unflipped coordinates, and what its drawing shows: the
// outline across the full width, highlights in amber and grey, one per column where the
// samples outnumber the pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "views/ColumnStrip.h"
#include "views/GraphColumns.h"
#include "views/QXDatagramView.h"
#include "views/QXHistogramView.h"
#include "views/Theme.h"

namespace {

// Ten samples: 0.5 and more at 2, 3, 5 and 8; the largest 0.9, the smallest 0.
const std::vector<float> kTen = {0.1f, 0.2f, 0.5f, 0.9f, 0.3f, 0.7f, 0.0f, 0.4f, 0.6f, 0.1f};

std::vector<int> indicesOf(const std::vector<HistogramBar>& bars) {
  std::vector<int> out;
  for (const HistogramBar& bar : bars) out.push_back(bar.index);
  return out;
}

// The graph painted on a transparent image of its size.
QImage render(QWidget& view) {
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  view.render(&image);
  return image;
}

// Colour of the pixel at an unflipped position.
QColor pixel(const QImage& image, int x, int y) {
  return image.pixelColor(x, image.height() - 1 - y);
}

TEST(DatagramView, VisibleIndicesFollowTheRangeInFloat) {
  struct Case {
    QXFloatRange range;
    int first, last, visible;
  };
  const Case cases[] = {
      {{0, 1}, 0, 9, 10},
      {{0, 0.55f}, 0, 4, 5},      // 10 x 0.55 is 5.5 in float, truncated to 5
      {{0.25f, 0.75f}, 2, 6, 5},  // 2.5 and 7.5 truncate
      {{0.5f, 0.5f}, 5, 4, 0},    // nothing visible
  };
  for (const Case& c : cases) {
    QXDatagramView view;
    view.setData(kTen);
    view.setRange(c.range);
    EXPECT_EQ(view.firstIndex(), c.first) << c.range.i << ".." << c.range.o;
    EXPECT_EQ(view.lastIndex(), c.last) << c.range.i << ".." << c.range.o;
    EXPECT_EQ(view.visibleCount(), c.visible) << c.range.i << ".." << c.range.o;
  }
}

TEST(DatagramView, BarGeometryInUnflippedCoordinates) {
  QXDatagramView view;
  view.resize(200, 90);
  view.setData(kTen);
  EXPECT_DOUBLE_EQ(view.barX(3), 60);
  EXPECT_DOUBLE_EQ(view.barWidth(), 20);
  ASSERT_TRUE(view.barRect(3));
  EXPECT_EQ(*view.barRect(3), QXRect(60, 0, 20, 90));  // the largest value: full height
  ASSERT_TRUE(view.barRect(5));
  EXPECT_NEAR(view.barRect(5)->height(), 70, 1e-4);  // 0.7 / (0.9 - 0) of 90
  EXPECT_FALSE(view.barRect(-1));
  EXPECT_FALSE(view.barRect(10));

  // Half the samples visible: slots twice as wide, counted from the first visible one.
  view.setRange({0.5f, 1});
  EXPECT_DOUBLE_EQ(view.barX(7), 80);
  EXPECT_DOUBLE_EQ(view.barWidth(), 40);

  // More samples than points: every bar one point wide, overlapping its neighbours.
  view.setRange({0, 1});
  view.resize(5, 90);
  EXPECT_DOUBLE_EQ(view.barWidth(), 1);
  EXPECT_DOUBLE_EQ(view.barX(1), 0.5);
}

TEST(DatagramView, MarkedSamples) {
  struct Case {
    const char* what;
    std::vector<int> evidIndex;
    std::optional<float> threshold;
    QXFloatRange range;
    std::vector<int> bars;
  };
  const Case cases[] = {
      {"listed indices", {1, 6}, {}, {0, 1}, {1, 6}},
      {"an index listed twice gets one bar", {3, 3, 1}, {}, {0, 1}, {1, 3}},
      {"outside the data", {-1, 10, 42}, {}, {0, 1}, {}},
      {"outside the visible range", {7, 2}, {}, {0, 0.55f}, {2}},
      {"nothing marked", {}, {}, {0, 1}, {}},
      {"threshold 0.5: 0.5 and more, listed or not", {1}, 0.5f, {0, 1}, {1, 2, 3, 5, 8}},
      {"threshold within the visible range", {}, 0.5f, {0, 0.55f}, {2, 3}},
  };
  for (const Case& c : cases) {
    QXDatagramView view;
    view.resize(200, 100);
    view.setData(kTen);
    view.setRange(c.range);
    view.setEvidIndex(c.evidIndex);
    view.setEvidThreshold(c.threshold);
    EXPECT_EQ(indicesOf(view.barViews()), c.bars) << c.what;
    for (const HistogramBar& bar : view.barViews()) {
      EXPECT_EQ(bar.frame, *view.barRect(bar.index)) << c.what;
      EXPECT_EQ(bar.color, Theme::accent()) << c.what;
    }
  }
}

TEST(DatagramView, BarsFollowDataSetAfterTheIndicesAndTheSize) {
  // The controller sets the cut indices first, then the samples, on a view not yet shown.
  QXDatagramView view;
  view.resize(200, 100);
  view.setEvidIndex({3});
  EXPECT_TRUE(view.barViews().empty());
  view.setData(kTen);
  ASSERT_EQ(indicesOf(view.barViews()), std::vector<int>{3});
  view.show();  // a hidden widget gets its resize events only when shown
  view.resize(400, 50);
  EXPECT_EQ(view.barViews()[0].frame, QXRect(120, 0, 40, 50));
  // Fewer samples than a listed index: the bar goes.
  view.setData({0.1f, 0.2f});
  EXPECT_TRUE(view.barViews().empty());
}

TEST(DatagramView, ForcedOutSamplesAreGreyUnlessHighlighted) {
  QXDatagramView view;
  view.resize(200, 90);
  view.setData(kTen);
  view.setEvidIndex({3, 8});
  view.setGreyIndex({2, 3, 12});
  EXPECT_EQ(indicesOf(view.barViews()), (std::vector<int>{3, 8}));
  ASSERT_EQ(indicesOf(view.greyBars()), std::vector<int>{2});
  EXPECT_EQ(view.greyBars()[0].color, Theme::forcedOut());

  const QImage image = render(view);
  EXPECT_EQ(pixel(image, 45, 10), Theme::forcedOut());  // sample 2 (0.5: 50 high)
  EXPECT_EQ(pixel(image, 65, 80), Theme::accent());     // sample 3 (0.9: full height)
  EXPECT_EQ(pixel(image, 130, 40).alpha(), 0);          // sample 6 is not marked: above the outline
}

TEST(DatagramView, IndexUnderAPosition) {
  QWidget window;
  window.resize(400, 200);
  QWidget pane(&window);
  pane.setGeometry(30, 0, 370, 200);
  QXDatagramView view(&pane);
  view.setGeometry(50, 10, 200, 100);
  EXPECT_EQ(view.getIndex(60.0), 0);  // no data
  view.setData(kTen);

  struct Case {
    double x;  // in the pane's coordinates
    int index;
  };
  const Case cases[] = {
      {50, 0},    {69.9, 0}, {70, 1},
      {249.9, 9}, {250, 10}, {290, 12},  // right of the view: count or more
      {20, -1},                          // left of it: negative (45 would truncate to 0)
  };
  for (const Case& c : cases) EXPECT_EQ(view.getIndex(c.x), c.index) << c.x;

  // The whole count is used, not the visible range.
  view.setRange({0.5f, 1});
  EXPECT_EQ(view.getIndex(70.0), 1);

  // A pointer event of the window: its window position is taken into the pane.
  const QPointF inWindow(30 + 130, 50);
  QMouseEvent move(QEvent::MouseMove, inWindow, inWindow, inWindow, Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  EXPECT_EQ(view.getIndex(move), 4);

  view.resize(0, 100);
  EXPECT_EQ(view.getIndex(70.0), 0);  // zero width: no position to divide
}

TEST(DatagramView, OutlineSpansTheWidth) {
  // One spike at the last sample: with n - 1 intervals its vertex is the right edge.
  QXDatagramView view;
  view.resize(100, 50);
  std::vector<float> data(10, 0.0f);
  data[9] = 1.0f;
  view.setData(data);
  const QImage image = render(view);
  EXPECT_GT(pixel(image, 99, 40).alpha(), 0);  // near the top of the right edge
  EXPECT_GT(pixel(image, 95, 20).alpha(), 0);
  EXPECT_EQ(pixel(image, 80, 5).alpha(), 0);  // before the last interval the outline is flat at 0

  // The scale comes from maxValue when autoSetMaxAndMin is off: twice the top halves it.
  view.setAutoSetMaxAndMin(false);
  view.setMaxValue(2.0f);
  const QImage half = render(view);
  EXPECT_GT(pixel(half, 99, 20).alpha(), 0);
  EXPECT_EQ(pixel(half, 99, 30).alpha(), 0);
}

TEST(DatagramView, DegenerateSamplesDrawSomethingFinite) {
  struct Case {
    const char* what;
    std::vector<float> data;
    QXFloatRange range;
  };
  const Case cases[] = {
      {"one sample visible", kTen, {0.3f, 0.4f}},
      {"all samples equal", {0.4f, 0.4f, 0.4f}, {0, 1}},
      {"all samples zero", {0, 0, 0, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    QXDatagramView view;
    view.resize(100, 50);
    view.setData(c.data);
    view.setRange(c.range);
    view.setEvidThreshold(0.0f);
    for (const HistogramBar& bar : view.barViews()) {
      EXPECT_TRUE(std::isfinite(bar.frame.height())) << c.what;
      EXPECT_LE(bar.frame.height(), 50) << c.what;
    }
    render(view);
  }
}

TEST(DatagramView, ClearLeavesNoBarsAndNoOutline) {
  QXDatagramView view;
  view.resize(200, 100);
  view.setData(kTen);
  view.setEvidIndex({3, 5});
  view.setGreyIndex({2});
  ASSERT_FALSE(view.barViews().empty());
  view.clear();
  EXPECT_TRUE(view.data().empty());
  EXPECT_TRUE(view.evidIndex().empty());
  EXPECT_TRUE(view.greyIndex().empty());
  EXPECT_TRUE(view.barViews().empty());
  EXPECT_TRUE(view.greyBars().empty());
  EXPECT_EQ(view.getIndex(100.0), 0);
  const QImage image = render(view);
  for (int x = 0; x < image.width(); x += 7)
    for (int y = 0; y < image.height(); y += 7)
      ASSERT_EQ(pixel(image, x, y).alpha(), 0) << x << "," << y;
}

TEST(DatagramView, LongSeriesKeepsOneBarPerSampleAndDrawsOnePerColumn) {
  // 10,000 samples in 100 pixels: a single-frame spike still shows, in amber, to the top.
  QXDatagramView view;
  view.resize(100, 50);
  std::vector<float> data(10000, 0.1f);
  data[5005] = 1.0f;
  view.setData(data);
  view.setEvidIndex({5005});
  ASSERT_EQ(view.barViews().size(), 1u);
  EXPECT_DOUBLE_EQ(view.barViews()[0].frame.width(), 1.0);
  const QImage image = render(view);
  EXPECT_EQ(pixel(image, 50, 48), Theme::accent());
  EXPECT_NE(pixel(image, 49, 48), Theme::accent());
  EXPECT_NE(pixel(image, 51, 48), Theme::accent());
  EXPECT_EQ(pixel(image, 20, 20).alpha(), 0);  // elsewhere the outline stays at 0.1

  // The model still holds one bar per marked sample.
  view.setEvidThreshold(0.0f);
  EXPECT_EQ(view.barViews().size(), data.size());
}

TEST(GraphColumns, LargestSampleOfEachColumn) {
  const float values[] = {0.1f, 0.5f, 0.2f, 0.2f, 0.3f, 0.1f, 0.9f};
  // Half a pixel apart: two samples a column, the seventh alone in the last one.
  const auto peaks = GraphColumns::peaks(values, 7, 0.5, 4);
  ASSERT_EQ(peaks.size(), 4u);
  EXPECT_EQ(peaks[0].k, 1);
  EXPECT_EQ(peaks[1].k, 2);  // equal values: the first
  EXPECT_EQ(peaks[2].k, 4);
  EXPECT_EQ(peaks[3].k, 6);
  // Samples past the last column count to it; a column with none stays empty.
  const auto few = GraphColumns::peaks(values, 3, 2.0, 8);
  EXPECT_EQ(few[1].k, -1);
  EXPECT_EQ(few[2].k, 1);
  EXPECT_EQ(GraphColumns::columnOf(100, 1.0, 8), 7);
}

TEST(GraphColumns, OutlineTopIsTheHighestPointInTheColumn) {
  // Samples 0, 1, 0 at x 0, 2.5 and 5 (y x 10), in columns one pixel wide.
  const float spike[] = {0, 1, 0};
  const std::vector<double> tops = GraphColumns::outlineTops(spike, 3, 2.5, 10, 1.0, 6);
  const double expected[] = {4, 8, 10, 8, 4, 0};
  ASSERT_EQ(tops.size(), 6u);
  for (std::size_t c = 0; c < 6; ++c) EXPECT_NEAR(tops[c], expected[c], 1e-9) << c;
  // Many samples in a column: the highest of them.
  const float dense[] = {0.1f, 0.7f, 0.2f, 0.3f, 0.1f};
  EXPECT_NEAR(GraphColumns::outlineTops(dense, 5, 0.25, 10, 1.0, 1)[0], 7, 1e-6);
  // One sample: a flat line across.
  for (double top : GraphColumns::outlineTops(dense, 1, 3.0, 10, 1.0, 4)) EXPECT_NEAR(top, 1, 1e-6);
}

TEST(ColumnStrip, FillsFromTheBottomWithAFractionalTop) {
  ColumnStrip strip(3, 4);
  strip.fillColumn(1, 2.5, QColor(255, 0, 0));
  // Qt's rows count from the top: rows 3 and 2 are the two lowest.
  const QImage& image = strip.image(1.0);
  EXPECT_EQ(image.pixelColor(1, 3), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(1, 2), QColor(255, 0, 0));
  EXPECT_NEAR(image.pixelColor(1, 1).alphaF(), 0.5, 0.01);  // the half-covered top pixel
  EXPECT_EQ(image.pixelColor(1, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(0, 3).alpha(), 0);

  // A translucent colour goes over what is there.
  strip.fillColumn(1, 1, QColor(0, 0, 255, 128));
  const QColor mixed = strip.image(1.0).pixelColor(1, 3);
  EXPECT_NEAR(mixed.redF(), 0.5, 0.01);
  EXPECT_NEAR(mixed.blueF(), 0.5, 0.01);
  EXPECT_EQ(mixed.alpha(), 255);

  // Outside the strip: clipped.
  strip.fillColumn(-1, 2, Qt::green);
  strip.fillColumn(3, 2, Qt::green);
  strip.fillColumn(2, 99, Qt::green);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(strip.image(1.0).pixelColor(2, y), QColor(Qt::green)) << y;
}

TEST(HistogramView, OneBarPerVisibleSampleCentredInItsSlot) {
  QXHistogramView view;
  view.resize(200, 90);
  view.setBarWidthPercentage(0.5f);
  view.setData(kTen);
  ASSERT_EQ(view.barViews().size(), 10u);
  EXPECT_EQ(view.barViews()[3].frame, QXRect(65, 0, 10, 90));
  // No threshold: every bar amber.
  for (const HistogramBar& bar : view.barViews()) EXPECT_EQ(bar.color, Theme::accent());

  // A threshold recolours the same bars in place.
  const QXRect before = view.barViews()[1].frame;
  view.setEvidThreshold(0.5f);
  ASSERT_EQ(view.barViews().size(), 10u);
  EXPECT_EQ(view.barViews()[1].frame, before);
  for (const HistogramBar& bar : view.barViews())
    EXPECT_EQ(bar.color, kTen[std::size_t(bar.index)] < 0.5f ? view.color() : Theme::accent())
        << bar.index;

  view.setRange({0, 0.55f});
  EXPECT_EQ(indicesOf(view.barViews()), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(view.barViews()[2].frame.minX(), 90);  // slot 40, bar 20, centred
  const QImage image = render(view);
  EXPECT_EQ(pixel(image, 100, 10), Theme::accent());  // sample 2 at 0.5
  EXPECT_NE(pixel(image, 60, 10), Theme::accent());   // sample 1 at 0.2 is below: grey
  EXPECT_EQ(pixel(image, 40, 10).alpha(), 0);         // between the slots' bars

  view.setData({});
  EXPECT_TRUE(view.barViews().empty());
  EXPECT_EQ(view.getIndex(10.0), 0);
}

}  // namespace
