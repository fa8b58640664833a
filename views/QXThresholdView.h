#pragma once
// The cut threshold over the difference graph: a horizontal band across the full width at
// the height the threshold has on the graph's scale. Laid over the graph with the same frame,
// it takes no mouse input. The band (viwBar) is a child bar whose frame is unflipped in this
// view's coordinates; setting a value re-places it later on the main thread, a resize at once.

#include <QColor>
#include <QWidget>

#include "platform/kit/Geometry.h"

class QXHistogramBarView;

class QXThresholdView : public QWidget {
  Q_OBJECT
 public:
  // White band, 1 point thick, scale 0..1, threshold 0.
  explicit QXThresholdView(QWidget* parent = nullptr);
  // frame: unflipped, in the parent's coordinates (without a parent only its size counts).
  QXThresholdView(const QXRect& frame, float rangeMin, float rangeMax, float threshold,
                  const QColor& color, QWidget* parent = nullptr);

  // Setting the colour recolours the band at once, without moving it.
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  // The band's thickness in points (named so that it does not hide
  // QWidget::height()).
  double bandHeight() const { return bandHeight_; }
  void setBandHeight(double height);
  float rangeMin() const { return rangeMin_; }
  void setRangeMin(float value);
  float rangeMax() const { return rangeMax_; }
  void setRangeMax(float value);
  float threshold() const { return threshold_; }
  void setThreshold(float value);

  QXHistogramBarView* viwBar() const { return viwBar_; }

  // value / (rangeMax - rangeMin) of the view's height (the division in float; rangeMin is
  // not subtracted from the value); 0 for a span of 0 or less.
  double getY(float value) const;
  // x 0, y getY(threshold) - bandHeight, the view's width, bandHeight high; unclamped.
  QXRect getBarFrame() const;
  // Queues, on the main thread, the band's move to getBarFrame() and a repaint; the block
  // reads the values current when it runs.
  void updateBarFrame();
  // Gives the band the colour and repaints at once.
  void applyColor();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupBar();
  void placeBar();

  QColor color_ = Qt::white;
  double bandHeight_ = 1.0;
  float rangeMin_ = 0.0f;
  float rangeMax_ = 1.0f;
  float threshold_ = 0.0f;
  QXHistogramBarView* viwBar_ = nullptr;
};
