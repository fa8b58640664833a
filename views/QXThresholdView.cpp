#include "views/QXThresholdView.h"

#include <QPointer>
#include <cmath>

#include "platform/kit/Dispatch.h"
#include "views/QXHistogramBarView.h"
#include "views/UnflippedFrame.h"

QXThresholdView::QXThresholdView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setupBar();
}

QXThresholdView::QXThresholdView(const QXRect& frame, float rangeMin, float rangeMax,
                                 float threshold, const QColor& color, QWidget* parent)
    : QWidget(parent),
      color_(color),
      rangeMin_(rangeMin),
      rangeMax_(rangeMax),
      threshold_(threshold) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  UnflippedFrame::place(this, frame);
  setupBar();
  if (parent) show();
}

void QXThresholdView::setupBar() {
  if (!viwBar_) viwBar_ = new QXHistogramBarView(getBarFrame(), color_, this);
  viwBar_->setColor(color_);
}

void QXThresholdView::setColor(const QColor& color) {
  color_ = color;
  applyColor();
}

void QXThresholdView::setBandHeight(double height) {
  bandHeight_ = height;
  updateBarFrame();
}

void QXThresholdView::setRangeMin(float value) {
  rangeMin_ = value;
  updateBarFrame();
}

void QXThresholdView::setRangeMax(float value) {
  rangeMax_ = value;
  updateBarFrame();
}

void QXThresholdView::setThreshold(float value) {
  threshold_ = value;
  updateBarFrame();
}

double QXThresholdView::getY(float value) const {
  const float span = rangeMax_ - rangeMin_;
  if (!(span > 0)) return 0;
  return double(value / span) * height();
}

QXRect QXThresholdView::getBarFrame() const {
  return QXRect(0, getY(threshold_) - bandHeight_, width(), bandHeight_);
}

void QXThresholdView::placeBar() {
  if (viwBar_) viwBar_->setFrame(getBarFrame());
}

void QXThresholdView::updateBarFrame() {
  // The view may be gone by the time the block runs.
  XMain::execute(true, [self = QPointer<QXThresholdView>(this)] {
    if (!self) return;
    self->placeBar();
    self->repaint();
  });
}

void QXThresholdView::applyColor() {
  if (viwBar_) viwBar_->setColor(color_);
  repaint();
}

void QXThresholdView::resizeEvent(QResizeEvent*) {
  // The band follows the view's width and its distance from the bottom edge.
  placeBar();
}
