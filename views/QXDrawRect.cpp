#include "views/QXDrawRect.h"

#include <algorithm>

#include <QMouseEvent>

#include "platform/image/QXImageHelper.h"
#include "views/PictureGeometry.h"
#include "views/QXOverRectView.h"

namespace {
constexpr double kBorder = 2.0;
// A rectangle thinner than this (points on screen) is a click, not a choice.
constexpr double kMinimumSide = 2.0;
}

QXDrawRect::QXDrawRect(QWidget* parent, const QColor& color) : QWidget(parent), color_(color) {
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(false);
  setCursor(Qt::CrossCursor);
  setToolTip(QStringLiteral("Drag a rectangle to analyze only that part of the picture; "
                            "double-click for the whole picture"));
  setupOverlay();
}

void QXDrawRect::setupOverlay() {
  viwRect_ = new QXOverRectView(this);
  viwRect_->setGeometry(rect());
  viwRect_->addRect(frame(), frame(), kBorder, 0.0, color_);
  viwRect_->show();
}

void QXDrawRect::setColor(const QColor& color) {
  color_ = color;
  viwRect_->setColor(color);
}

void QXDrawRect::setRatio(double ratio) {
  ratio_ = ratio;
  boundRect_ = PictureGeometry::fit(width(), height(), ratio);
  update();
}

QXPoint QXDrawRect::unflipped(const QPointF& p) const { return QXPoint{p.x(), height() - p.y()}; }

void QXDrawRect::mouseDownAt(QXPoint p) {
  originPoint_ = p;
  currentPoint_ = p;
  dragging_ = true;
}

void QXDrawRect::mouseMovedAt(QXPoint p) {
  if (!dragging_) return;
  originPoint_ = p;
  updateOverlay();
}

void QXDrawRect::mouseUpAt(QXPoint p) {
  originPoint_ = p;
  dragging_ = false;
  if (!hasSelection()) {
    // Nothing of the picture inside: refused, the whole picture stays.
    clearSelection();
    if (onClear) onClear();
    return;
  }
  updateOverlay();
}

QXRect QXDrawRect::getDrawnRect() const {
  const QXPoint c = currentPoint_.value_or(QXPoint{});
  double x0 = std::min(originPoint_.x, c.x), y0 = std::min(originPoint_.y, c.y);
  double x1 = std::max(originPoint_.x, c.x), y1 = std::max(originPoint_.y, c.y);
  if (boundRect_) {
    // Both corners are held inside the picture: a drag wholly beside it (in the black band)
    // gives an empty rectangle on its edge, never one of negative size.
    const auto clampX = [&](double x) { return std::clamp(x, boundRect_->minX(), boundRect_->maxX()); };
    const auto clampY = [&](double y) { return std::clamp(y, boundRect_->minY(), boundRect_->maxY()); };
    x0 = clampX(x0);
    x1 = clampX(x1);
    y0 = clampY(y0);
    y1 = clampY(y1);
  }
  return QXRect(x0, y0, x1 - x0, y1 - y0);
}

bool QXDrawRect::hasSelection() const {
  if (!currentPoint_) return false;
  const QXRect r = getDrawnRect();
  return r.width() >= kMinimumSide && r.height() >= kMinimumSide;
}

std::optional<QXRect> QXDrawRect::analysisSelection() const {
  if (!hasSelection()) return std::nullopt;
  return getNormalizedSelection();
}

QXRect QXDrawRect::getSelection() const { return currentPoint_ ? getDrawnRect() : frame(); }

QXRect QXDrawRect::getNormalizedSelection() const {
  return QXImageHelper::getNormalizedTo1Rect(boundRect_.value_or(frame()), getSelection());
}

void QXDrawRect::updateOverlay() {
  if (viwRect_->size() != size()) viwRect_->setGeometry(rect());  // before the first resize event
  viwRect_->showRect(frame(), getDrawnRect(), kBorder, 0.0, color_);
}

void QXDrawRect::clearSelection() {
  currentPoint_.reset();
  dragging_ = false;
  viwRect_->showNormalizedRect(QXRect(0, 0, 0, 0));
  viwRect_->removeRect();
  viwRect_->addRect(frame(), frame(), kBorder, 0.0, color_);
}

void QXDrawRect::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  mouseDownAt(unflipped(event->position()));
}

void QXDrawRect::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  mouseMovedAt(unflipped(event->position()));
  if (onDrag) onDrag();
}

void QXDrawRect::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
  mouseUpAt(unflipped(event->position()));
}

void QXDrawRect::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  clearSelection();
  if (onClear) onClear();
}

void QXDrawRect::resizeEvent(QResizeEvent*) {
  // The editor follows the canvas: refit the picture and keep the rectangle on the same
  // part of it.
  const std::optional<QXRect> oldBound = boundRect_;
  const QXRect normalized = getNormalizedSelection();
  viwRect_->setGeometry(rect());
  if (ratio_) boundRect_ = PictureGeometry::fit(width(), height(), *ratio_);
  if (currentPoint_ && oldBound && boundRect_) {
    const QXRect r = QXImageHelper::getDenormalizedRect(*boundRect_, normalized);
    currentPoint_ = QXPoint{r.minX(), r.minY()};
    originPoint_ = QXPoint{r.maxX(), r.maxY()};
    updateOverlay();
  } else if (!currentPoint_) {
    clearSelection();
  }
}
