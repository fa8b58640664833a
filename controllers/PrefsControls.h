#pragma once
// Small builders shared by the settings panes: a slider with the label that shows its
// value, and a row of a form.

#include <functional>

#include <QString>

class QGridLayout;
class QLabel;
class QSlider;
class QWidget;

namespace PrefsControls {

// A horizontal slider from min to max at value, with a label on its right that shows
// labelText(value); changed(value) runs after the label is updated.
QSlider* slider(QWidget* parent, int min, int max, int value, QLabel** label,
                std::function<QString(int)> labelText, std::function<void(int)> changed);
// Adds a row (title, control, optional value label) to a grid.
void addRow(QGridLayout* grid, const QString& title, QWidget* control, QWidget* value = nullptr,
            const QString& tip = QString());

}  // namespace PrefsControls
