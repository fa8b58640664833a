#pragma once
// A bar graph of the same family as the difference graph: every visible sample drawn as a
// bar, no outline; bars at or above evidThreshold take evidColor (with no threshold every
// bar does). Bars are rebuilt on every drawing; where the visible samples outnumber the
// pixel columns, the drawing keeps the largest bar of each column.

#include <optional>
#include <vector>

#include "views/SampleGraphView.h"

class QXHistogramViewDelegate {
 public:
  virtual ~QXHistogramViewDelegate() = default;
};

class QXHistogramView : public SampleGraphView {
  Q_OBJECT
 public:
  explicit QXHistogramView(QWidget* parent = nullptr);

  // The part of its slot a bar fills, centred (1: the whole slot).
  float barWidthPercentage() const { return barWidthPercentage_; }
  void setBarWidthPercentage(float percentage);
  // Stored only; the view never calls it.
  QXHistogramViewDelegate* delegate() const { return delegate_; }
  void setDelegate(QXHistogramViewDelegate* delegate) { delegate_ = delegate; }

  // Recolours the existing bars in place, without rebuilding them.
  void setEvidThreshold(std::optional<float> threshold);
  // The view is redrawn (and its bars rebuilt).
  void setRange(QXFloatRange range);
  void setData(std::vector<float> data);

  // The bar of a visible sample: slot = width / n, x centred in the slot, from y 0.
  QXRect barFrame(int index) const;
  // Rebuilds one bar per visible sample (none without data); every drawing does it.
  void updateBars();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor colorOf(float value) const;

  float barWidthPercentage_ = 1.0f;
  QXHistogramViewDelegate* delegate_ = nullptr;
};
