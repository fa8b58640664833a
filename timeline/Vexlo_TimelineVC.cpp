#include "timeline/Vexlo_TimelineVC.h"

#include <QPainter>
#include <QPointer>

#include "views/Theme.h"

namespace {
QPointer<Vexlo_TimelineVC> gShared;
}

Vexlo_TimelineVC* sharedTimelineVC() { return gShared.data(); }
void setSharedTimelineVC(Vexlo_TimelineVC* pane) { gShared = pane; }

Vexlo_TimelineVC::Vexlo_TimelineVC(QWidget* parent) : QWidget(parent) {
  setObjectName("Vexlo_TimelineVC");
  setMinimumHeight(64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Vexlo_TimelineVC::loadMovie(const std::optional<std::filesystem::path>& url) {
  movie_ = url;
  range_.reset();
  update();
}

void Vexlo_TimelineVC::redrawInOutMarks(const std::optional<QXTimeRange>& range) {
  range_ = range;
  update();
}

void Vexlo_TimelineVC::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::pane());
}
