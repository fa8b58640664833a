#include "views/QXOverRectView.h"

#include <cmath>

#include "platform/image/QXImageHelper.h"
#include "views/QXRoundedRectangleView.h"

QXOverRectView::QXOverRectView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void QXOverRectView::setBorder(double border) {
  border_ = border;
  update();
}
void QXOverRectView::setRadius(double radius) {
  radius_ = radius;
  update();
}
void QXOverRectView::setColor(const QColor& color) {
  color_ = color;
  update();
}
void QXOverRectView::setNormalizedTo1Rect(const QXRect& rect) {
  normalizedTo1Rect_ = rect;
  update();
}

QXRect QXOverRectView::ownArea() const { return QXRect(0, 0, width(), height()); }

QXRect QXOverRectView::getDrawRect() const {
  return QXImageHelper::getDenormalizedRect(ownArea(), normalizedTo1Rect_);
}

QXRoundedRectangleView* QXOverRectView::makeRectView(std::optional<double> border,
                                                     std::optional<double> radius,
                                                     std::optional<QColor> color) {
  auto* view = new QXRoundedRectangleView(this);
  view->setRadius(radius.value_or(radius_));
  view->setBorder(border.value_or(border_));
  view->setColor(color.value_or(color_));
  return view;
}

void QXOverRectView::place(QXRoundedRectangleView* child, const QXRect& r) {
  // Unflipped to Qt (y from the top). Rounded outwards so a one-point line stays visible.
  const double top = height() - r.maxY();
  const int x0 = int(std::floor(r.minX())), y0 = int(std::floor(top));
  const int x1 = int(std::ceil(r.maxX())), y1 = int(std::ceil(top + r.height()));
  child->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
  child->setProperty("unflippedFrame", QRectF(r.minX(), r.minY(), r.width(), r.height()));
}

QXRect QXOverRectView::frameOf(const QXRoundedRectangleView* child) const {
  const QRectF r = child ? child->property("unflippedFrame").toRectF() : QRectF();
  return QXRect(r.x(), r.y(), r.width(), r.height());
}

void QXOverRectView::showNormalizedRect(const QXRect& rect, std::optional<double> border,
                                        std::optional<double> radius, std::optional<QColor> color) {
  normalizedTo1Rect_ = rect;
  removeRect();
  for (QXRoundedRectangleView* v : additional_) delete v;
  additional_.clear();
  additionalNormalized_.clear();
  drawNormalizedRectView_ = makeRectView(border, radius, color);
  place(drawNormalizedRectView_, getDrawRect());
  drawNormalizedRectView_->show();
  update();
}

void QXOverRectView::showRect(const QXRect& boundsRect, const QXRect& innerRect,
                              std::optional<double> border, std::optional<double> radius,
                              std::optional<QColor> color) {
  showNormalizedRect(QXImageHelper::getNormalizedTo1Rect(boundsRect, innerRect), border, radius, color);
}

void QXOverRectView::showCenteredRect(double ratio, double size, std::optional<QXPoint> center,
                                      std::optional<double> border, std::optional<double> radius,
                                      std::optional<QColor> color) {
  const QXPoint c = center.value_or(QXPoint{0.5, 0.5});
  const double w = std::min(ratio, 1.0) * size;
  const double h = ratio >= 1 ? size / ratio : size;
  showNormalizedRect(QXRect(c.x - w / 2, c.y - h / 2, w, h), border, radius, color);
}

void QXOverRectView::addNormalizedRect(const QXRect& rect, std::optional<double> border,
                                       std::optional<double> radius, std::optional<QColor> color) {
  QXRoundedRectangleView* view = makeRectView(border, radius, color);
  additional_.push_back(view);
  additionalNormalized_.push_back(rect);
  place(view, QXImageHelper::getDenormalizedRect(ownArea(), rect));
  view->show();
  update();
}

void QXOverRectView::addRect(const QXRect& boundsRect, const QXRect& innerRect,
                             std::optional<double> border, std::optional<double> radius,
                             std::optional<QColor> color) {
  addNormalizedRect(QXImageHelper::getNormalizedTo1Rect(boundsRect, innerRect), border, radius, color);
}

void QXOverRectView::removeRect() {
  delete drawNormalizedRectView_;
  drawNormalizedRectView_ = nullptr;
}

void QXOverRectView::resizeEvent(QResizeEvent*) {
  if (drawNormalizedRectView_) place(drawNormalizedRectView_, getDrawRect());
  for (std::size_t i = 0; i < additional_.size(); ++i)
    place(additional_[i], QXImageHelper::getDenormalizedRect(ownArea(), additionalNormalized_[i]));
}

void QXOverRectViewFollows::follow(QWidget* itemToFollow) {
  delete followTimer_;
  followTimer_ = new QTimer(this);
  itemToFollow_ = itemToFollow;
  connect(followTimer_, &QTimer::timeout, this, [this] {
    if (!itemToFollow_ || !parentWidget()) return;
    const QPoint topLeft = itemToFollow_->mapTo(window(), QPoint(0, 0));
    setGeometry(QRect(parentWidget()->mapFrom(window(), topLeft), itemToFollow_->size()));
  });
  followTimer_->start(250);
}
