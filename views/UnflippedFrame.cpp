#include "views/UnflippedFrame.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace UnflippedFrame {

namespace {
constexpr const char* kFrameProperty = "vexloUnflippedFrame";

// The pixel edges of [lo, hi): rounded, at least one pixel apart when the side is not empty.
std::pair<int, int> pixelEdges(double lo, double hi) {
  const int a = int(std::lround(lo));
  int b = int(std::lround(hi));
  if (hi > lo && b <= a) b = a + 1;
  return {a, std::max(a, b)};
}
}  // namespace

QRectF toQt(const QXRect& frame, double parentHeight) {
  return QRectF(frame.minX(), parentHeight - frame.maxY(), frame.width(), frame.height());
}

void place(QWidget* child, const QXRect& frame) {
  const double parentHeight =
      child->parentWidget() ? child->parentWidget()->height() : frame.maxY();
  const QRectF r = toQt(frame, parentHeight);
  const auto [x0, x1] = pixelEdges(r.left(), r.left() + r.width());
  const auto [y0, y1] = pixelEdges(r.top(), r.top() + r.height());
  child->setGeometry(x0, y0, x1 - x0, y1 - y0);
  child->setProperty(kFrameProperty,
                     QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()));
}

QXRect frameOf(const QWidget* child) {
  const QRectF r = child ? child->property(kFrameProperty).toRectF() : QRectF();
  return QXRect(r.x(), r.y(), r.width(), r.height());
}

}  // namespace UnflippedFrame
