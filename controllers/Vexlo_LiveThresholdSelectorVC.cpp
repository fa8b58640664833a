#include "controllers/Vexlo_LiveThresholdSelectorVC.h"

#include <cmath>

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>

#include "cuts/Vexlo.h"
#include "platform/kit/Notify.h"
#include "views/Theme.h"

namespace {

// The number field keeps the keys it steps with while it has the focus: without this the
// main window's Up/Down (previous/next cut) would take them.
class ThresholdField : public QDoubleSpinBox {
 public:
  using QDoubleSpinBox::QDoubleSpinBox;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            event->accept();
            return true;
          }
          break;
        default:
          break;
      }
    }
    return QDoubleSpinBox::event(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Enter and Escape hand the keys back to the window (transport, cuts).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
      interpretText();
      if (window()) window()->setFocus(Qt::OtherFocusReason);
      return;
    }
    QDoubleSpinBox::keyPressEvent(event);
  }
};

}  // namespace

Vexlo_LiveThresholdSelectorVC::Vexlo_LiveThresholdSelectorVC(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  sldThreshold_ = new QSlider(Qt::Horizontal, this);
  sldThreshold_->setRange(0, kMaxPercent);
  sldThreshold_->setSingleStep(1);
  sldThreshold_->setPageStep(50);
  // The arrow keys step the player and the cuts; the slider is for the pointer, the field
  // for the keys.
  sldThreshold_->setFocusPolicy(Qt::NoFocus);
  sldThreshold_->setToolTip(QStringLiteral("Live cut threshold, in per cent of the mean difference: "
                                           "frames at or above it are cuts"));
  fldThreshold_ = new ThresholdField(this);
  fldThreshold_->setObjectName("fldThreshold");
  fldThreshold_->setRange(0.0, double(kMaxPercent));
  fldThreshold_->setDecimals(1);
  fldThreshold_->setSingleStep(1.0);
  fldThreshold_->setSuffix(QStringLiteral(" %"));
  fldThreshold_->setKeyboardTracking(false);  // typing applies on Enter or leaving the field
  fldThreshold_->setAccelerated(true);
  fldThreshold_->setFocusPolicy(Qt::ClickFocus);
  fldThreshold_->setFont(Theme::timecodeFont(10));
  fldThreshold_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fldThreshold_->setToolTip(QStringLiteral("Live cut threshold in per cent, to one decimal; "
                                           "Up and Down step it by 1 %"));
  layout->addWidget(sldThreshold_, 1);
  layout->addWidget(fldThreshold_);
  connect(sldThreshold_, &QSlider::valueChanged, this, &Vexlo_LiveThresholdSelectorVC::sldThresholdChanged);
  connect(fldThreshold_, &QDoubleSpinBox::valueChanged, this,
          &Vexlo_LiveThresholdSelectorVC::fldThresholdChanged);
  refresh();
}

void Vexlo_LiveThresholdSelectorVC::showPercent(double percent) {
  const QSignalBlocker quietSlider(sldThreshold_);
  const QSignalBlocker quietField(fldThreshold_);
  sldThreshold_->setValue(int(std::lround(percent)));
  fldThreshold_->setValue(percent);
}

void Vexlo_LiveThresholdSelectorVC::refresh() {
  // Without a video too: the live value is the one the next video starts with.
  showPercent(std::round(double(Vexlo::threshold()) * 1000.0) / 10.0);
  const bool enabled = Vexlo::videoUrl().has_value();
  sldThreshold_->setEnabled(enabled);
  fldThreshold_->setEnabled(enabled);
}

void Vexlo_LiveThresholdSelectorVC::sldThresholdChanged(int value) { apply(double(value)); }

void Vexlo_LiveThresholdSelectorVC::fldThresholdChanged(double percent) {
  apply(std::round(percent * 10.0) / 10.0);
}

void Vexlo_LiveThresholdSelectorVC::apply(double percent) {
  showPercent(percent);
  if (!Vexlo::videoUrl()) return;
  Vexlo::setThreshold(float(percent / 100.0));
  Notify::notify(thresholdChangedKeyword);
}
