#pragma once
// What the two sample graphs (QXDatagramView, QXHistogramView) share: one value per frame,
// the visible part of them given as fractions of the count, the indices that part covers,
// the vertical scale of the bars, the bars as records, and the lookup of the sample under a
// horizontal position. Geometry is unflipped (origin bottom-left, y upwards); Qt's
// coordinates appear only where the views paint and read the pointer.

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/kit/Geometry.h"

class QMouseEvent;
class QPainter;

// One bar of a graph: the sample it stands for, its rectangle in the graph's own unflipped
// coordinates and its colour. Bars are records painted by the graph, not child widgets: a
// two-hour film has 180,000 samples.
struct HistogramBar {
  int index = 0;
  QXRect frame;
  QColor color;
  bool operator==(const HistogramBar&) const = default;
};

class SampleGraphView : public QWidget {
  Q_OBJECT
 public:
  const std::vector<float>& data() const { return data_; }
  QXFloatRange range() const { return range_; }
  std::optional<float> evidThreshold() const { return evidThreshold_; }
  const std::vector<HistogramBar>& barViews() const { return barViews_; }

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QColor evidColor() const { return evidColor_; }
  void setEvidColor(const QColor& color);

  // The visible indices: Int(Float(count) x range.i) through Int(Float(count) x range.o) - 1,
  // products in 32-bit float, truncated. Callers keep 0 <= range.i <= range.o <= 1.
  int firstIndex() const;
  int lastIndex() const;
  int visibleCount() const;
  // The largest and smallest sample; 0 without data.
  float maxDataValue() const { return maxDataValue_; }
  float minDataValue() const { return minDataValue_; }

  // value / (max - min) of the view's height, the division in float. When all samples are
  // equal (max - min is 0) a value reaches value / max of the height (0 when max is 0 too)
  // instead of an infinite bar.
  double barHeight(float value) const;

  // The sample under x, in the parent's coordinates, over the whole count (not the visible
  // range), unclamped: left of the view gives a negative index, right of it count or more.
  // 0 without data or for a view of zero width.
  int getIndex(double x) const;
  // The same for a pointer event delivered to any widget of this view's window.
  int getIndex(const QMouseEvent& event) const;

 protected:
  SampleGraphView(const QColor& color, QWidget* parent);

  // Stores the samples and their extremes.
  void storeData(std::vector<float> data);
  // n: lastIndex - firstIndex + 1 (0 or less when nothing is visible).
  int visibleSamples() const { return lastIndex() - firstIndex() + 1; }
  // Pixel columns of the painter's device across the view's width.
  int pixelColumns(const QPainter& painter) const;
  // Fills bars given in unflipped coordinates.
  void fillBars(QPainter& painter, const std::vector<HistogramBar>& bars) const;

  std::vector<float> data_;
  float maxDataValue_ = 0, minDataValue_ = 0;
  QXFloatRange range_{0, 1};
  std::optional<float> evidThreshold_;
  std::vector<HistogramBar> barViews_;
  QColor color_;
  QColor evidColor_;
};
