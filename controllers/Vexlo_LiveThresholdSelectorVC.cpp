#include "controllers/Vexlo_LiveThresholdSelectorVC.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include "cuts/Vexlo.h"
#include "platform/kit/Notify.h"
#include "views/Theme.h"

Vexlo_LiveThresholdSelectorVC::Vexlo_LiveThresholdSelectorVC(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  sldThreshold_ = new QSlider(Qt::Horizontal, this);
  sldThreshold_->setRange(0, kMaxPercent);
  sldThreshold_->setSingleStep(5);
  sldThreshold_->setPageStep(50);
  // The arrow keys step the player and the cuts; the slider is for the pointer.
  sldThreshold_->setFocusPolicy(Qt::NoFocus);
  sldThreshold_->setToolTip(QStringLiteral("Live cut threshold, in per cent of the mean difference: "
                                           "frames at or above it are cuts"));
  lblThreshold_ = new QLabel(this);
  lblThreshold_->setFont(Theme::timecodeFont(10));
  lblThreshold_->setMinimumWidth(lblThreshold_->fontMetrics().horizontalAdvance(QStringLiteral("1000%")) + 4);
  lblThreshold_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(sldThreshold_, 1);
  layout->addWidget(lblThreshold_);
  connect(sldThreshold_, &QSlider::valueChanged, this, &Vexlo_LiveThresholdSelectorVC::sldThresholdChanged);
  refresh();
}

void Vexlo_LiveThresholdSelectorVC::showValue(int value) {
  lblThreshold_->setText(QString::number(value) + QStringLiteral("%"));
}

void Vexlo_LiveThresholdSelectorVC::refresh() {
  const int value = Vexlo::videoUrl() ? int(std::lround(double(Vexlo::threshold()) * 100.0)) : 0;
  const QSignalBlocker quiet(sldThreshold_);
  sldThreshold_->setValue(value);
  showValue(sldThreshold_->value());
  sldThreshold_->setEnabled(Vexlo::videoUrl().has_value());
}

void Vexlo_LiveThresholdSelectorVC::sldThresholdChanged(int value) {
  showValue(value);
  if (!Vexlo::videoUrl()) return;
  Vexlo::setThreshold(float(value) / 100.0f);
  Notify::notify(thresholdChangedKeyword);
}
