#include "views/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace Theme {

QColor window() { return QColor(0x2b, 0x2b, 0x2b); }
QColor pane() { return QColor(0x1f, 0x1f, 0x1f); }
QColor text() { return QColor(0xdc, 0xdc, 0xdc); }
QColor secondaryText() { return QColor(0x9a, 0x9a, 0x9a); }
QColor accent() { return QColor(255, 192, 0); }
QColor forcedOut() { return QColor(0x6e, 0x6e, 0x6e); }
QColor error() { return QColor(0xe0, 0x4b, 0x4b); }

QFont timecodeFont(int pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(pointSize);
  return font;
}

void apply(QApplication& app) {
  // Fusion draws every control from the palette, so one palette styles the whole app.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  QPalette p;
  const QColor base = pane();
  p.setColor(QPalette::Window, window());
  p.setColor(QPalette::WindowText, text());
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  p.setColor(QPalette::Text, text());
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  p.setColor(QPalette::ButtonText, text());
  p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
  p.setColor(QPalette::ToolTipText, text());
  p.setColor(QPalette::PlaceholderText, secondaryText());
  p.setColor(QPalette::Highlight, accent());
  p.setColor(QPalette::HighlightedText, QColor(0x1f, 0x1f, 0x1f));
  p.setColor(QPalette::Link, accent());
  p.setColor(QPalette::BrightText, error());
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x6a, 0x6a, 0x6a));
  app.setPalette(p);
  app.setStyleSheet(QStringLiteral(
      "QToolTip { border: 1px solid #4a4a4a; padding: 3px; }"
      "QToolButton { border: none; border-radius: 4px; padding: 4px; }"
      "QToolButton:hover { background: #3a3a3a; }"
      "QToolButton:pressed { background: #474747; }"
      "QToolButton:disabled { background: transparent; }"
      "QLabel[role=\"secondary\"] { color: #9a9a9a; }"
      // Sort buttons: the order in force stands out (light face, amber edge).
      "QPushButton[role=\"sort\"] { border: 1px solid #4a4a4a; border-radius: 3px;"
      " padding: 3px 12px; background: #2b2b2b; color: #9a9a9a; }"
      "QPushButton[role=\"sort\"]:checked { background: #4a4a4a; color: #ffffff;"
      " border: 1px solid #ffc000; font-weight: bold; }"
      "QWidget[role=\"pane\"] { background: #1f1f1f; }"
      "QProgressBar { border: 1px solid #4a4a4a; border-radius: 3px; background: #1f1f1f;"
      "  text-align: center; height: 8px; }"
      "QProgressBar::chunk { background: #ffc000; }"));
}

}  // namespace Theme
