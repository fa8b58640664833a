#include "views/QXRoundedRectangleView.h"

#include <QPainter>

QXRoundedRectangleView::QXRoundedRectangleView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void QXRoundedRectangleView::setRadius(double radius) {
  radius_ = radius;
  update();
}

void QXRoundedRectangleView::setBorder(double border) {
  border_ = border;
  update();
}

void QXRoundedRectangleView::setColor(const QColor& color) {
  color_ = color;
  update();
}

void QXRoundedRectangleView::paintEvent(QPaintEvent*) {
  if (border_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_);
  pen.setWidthF(border_);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The stroke lies inside the view's bounds.
  const QRectF r = QRectF(rect()).adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2);
  painter.drawRoundedRect(r, radius_, radius_);
}
