#include "controllers/Vexlo_DifferenceBarsVC.h"

#include <QPainter>
#include <QPointer>

#include "views/Theme.h"

namespace {
QPointer<Vexlo_DifferenceBarsVC> gShared;
}

Vexlo_DifferenceBarsVC* sharedDifferenceBarsVC() { return gShared.data(); }

Vexlo_DifferenceBarsVC::Vexlo_DifferenceBarsVC(QWidget* parent) : QWidget(parent) {
  setObjectName("Vexlo_DifferenceBarsVC");
  setMinimumHeight(150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  gShared = this;
}

void Vexlo_DifferenceBarsVC::showPointerTime(double) {}

void Vexlo_DifferenceBarsVC::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::pane());
}
