#pragma once
// The difference graph: one value per analysed frame drawn across the whole width as one
// filled outline, with a highlight bar over every marked sample (the frames at which cuts
// lie) and, in grey, the samples its owner marks as forced out. The view takes no mouse
// input; its owner feeds it and asks it which sample lies under a position.
//
// The model is plain arithmetic in unflipped coordinates. Where the visible samples
// outnumber the pixel columns, the drawing keeps one outline vertex and one highlight per
// column (the largest sample of the column); the model's bars stay one per sample.

#include <optional>
#include <vector>

#include "views/SampleGraphView.h"

class ColumnStrip;

class QXDatagramViewDelegate {
 public:
  virtual ~QXDatagramViewDelegate() = default;
  virtual void positionPlayHeadBar(int index) = 0;
};

class QXDatagramView : public SampleGraphView {
  Q_OBJECT
 public:
  explicit QXDatagramView(QWidget* parent = nullptr);

  // Stored only; the view never calls it.
  QXDatagramViewDelegate* delegate() const { return delegate_; }
  void setDelegate(QXDatagramViewDelegate* delegate) { delegate_ = delegate; }
  // true: the outline's scale is set by the largest sample; false: by maxValue.
  bool autoSetMaxAndMin() const { return autoSetMaxAndMin_; }
  void setAutoSetMaxAndMin(bool on);
  float maxValue() const { return maxValue_; }
  void setMaxValue(float value);
  float minValue() const { return minValue_; }  // stored; no drawing reads it
  void setMinValue(float value) { minValue_ = value; }

  // Sample indices to highlight (rebuilds the bars).
  const std::vector<int>& evidIndex() const { return evidIndex_; }
  void setEvidIndex(std::vector<int> indices);
  // Samples at or above it are highlighted as well (rebuilds the bars).
  void setEvidThreshold(std::optional<float> threshold);
  // The visible part of data (the view is redrawn).
  void setRange(QXFloatRange range);
  // The samples, index = frame number (the view is redrawn at once).
  void setData(std::vector<float> data);

  // Samples drawn in greyColor where no highlight lies on them: the cuts forced out.
  const std::vector<int>& greyIndex() const { return greyIndex_; }
  void setGreyIndex(std::vector<int> indices);
  QColor greyColor() const { return greyColor_; }
  void setGreyColor(const QColor& color);
  // The grey bars, as barViews() holds the highlight bars.
  const std::vector<HistogramBar>& greyBars() const { return greyBars_; }

  // The left edge of the index's slot: (index - firstIndex) / n of the width.
  double barX(int index) const;
  // width / n, at least 1.
  double barWidth() const;
  // None outside data; otherwise the slot's bar from y 0, barHeight(data[index]) high.
  std::optional<QXRect> barRect(int index) const;

  // Rebuilds the bars of the visible samples from nothing.
  void updateBars();
  // updateBars when there is data.
  void refreshBars();
  // Empties data (which redraws), then evidIndex and greyIndex.
  void clear();

  // Draws the outline and the bars (rebuilt first) with the painter, on this view's area.
  void drawGraph(QPainter& painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void drawOutline(ColumnStrip& strip, double dpr) const;
  void drawBars(ColumnStrip& strip, double dpr, const std::vector<HistogramBar>& bars) const;
  void drawBarsByColumn(ColumnStrip& strip, double dpr) const;

  QXDatagramViewDelegate* delegate_ = nullptr;
  bool autoSetMaxAndMin_ = true;
  float maxValue_ = 1.0f;
  float minValue_ = 0.0f;
  std::vector<int> evidIndex_;
  std::vector<int> greyIndex_;
  QColor greyColor_;
  std::vector<HistogramBar> greyBars_;
};
