#include "timeline/TimelineMarks.h"

#include <cmath>

#include <QPainter>
#include <QPolygonF>

#include "timeline/TimelineStyle.h"

namespace {
constexpr double kFlag = 5.0;  // size of a forced cut's flag, in points
}

TimelineMarks::TimelineMarks(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimelineMarks::setRange(const std::optional<QXTimeRange>& range) {
  range_ = range;
  update();
}

void TimelineMarks::setInOut(const std::optional<QXTimeRange>& inOut) {
  inOut_ = inOut;
  update();
}

void TimelineMarks::setCuts(std::vector<Cut> cuts) {
  if (cuts == cuts_) return;
  cuts_ = std::move(cuts);
  update();
}

double TimelineMarks::xOf(double t) const {
  if (!range_ || range_->length() <= 0) return 0;
  return (t - range_->i) / range_->length() * double(width());
}

void TimelineMarks::paintEvent(QPaintEvent*) {
  if (!range_) return;
  QPainter painter(this);
  const double h = height();
  if (inOut_) {
    const double in = std::clamp(xOf(inOut_->i), 0.0, double(width()));
    const double out = std::clamp(xOf(inOut_->o), 0.0, double(width()));
    painter.fillRect(QRectF(0, 0, in, h), TimelineStyle::outsideRange());
    painter.fillRect(QRectF(out, 0, width() - out, h), TimelineStyle::outsideRange());
    painter.setPen(QPen(TimelineStyle::rangeEdge(), 2));
    // Brackets, as editors draw In and Out: [ at In, ] at Out.
    painter.drawPolyline(QPolygonF({QPointF(in + 5, 1), QPointF(in + 1, 1), QPointF(in + 1, h - 1),
                                    QPointF(in + 5, h - 1)}));
    painter.drawPolyline(QPolygonF({QPointF(out - 5, 1), QPointF(out - 1, 1),
                                    QPointF(out - 1, h - 1), QPointF(out - 5, h - 1)}));
  }
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Cut& cut : cuts_) {
    const double x = std::floor(xOf(cut.time)) + 0.5;
    painter.setPen(QPen(TimelineStyle::cutInForce(), 1));
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
    if (cut.forced) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(TimelineStyle::cutInForce());
      painter.drawPolygon(QPolygonF({QPointF(x - kFlag, 0), QPointF(x + kFlag, 0), QPointF(x, kFlag)}));
    }
  }
}
