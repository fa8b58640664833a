#include "controllers/PrefsControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include "views/Theme.h"

namespace PrefsControls {

QSlider* slider(QWidget* parent, int min, int max, int value, QLabel** label,
                std::function<QString(int)> labelText, std::function<void(int)> changed) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setRange(min, max);
  s->setValue(value);
  s->setMinimumWidth(220);
  auto* l = new QLabel(parent);
  l->setFont(Theme::timecodeFont(10));
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("10000%")));
  l->setText(labelText(s->value()));
  QObject::connect(s, &QSlider::valueChanged, parent, [l, labelText, changed](int v) {
    l->setText(labelText(v));
    if (changed) changed(v);
  });
  if (label) *label = l;
  return s;
}

void addRow(QGridLayout* grid, const QString& title, QWidget* control, QWidget* value, const QString& tip) {
  const int row = grid->rowCount();
  auto* caption = new QLabel(title, control->parentWidget());
  grid->addWidget(caption, row, 0);
  grid->addWidget(control, row, 1);
  if (value) grid->addWidget(value, row, 2);
  if (!tip.isEmpty()) {
    caption->setToolTip(tip);
    control->setToolTip(tip);
  }
}

}  // namespace PrefsControls
