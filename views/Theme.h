#pragma once
// The look of the desktop app, set in one place: a dark neutral palette (so that the
// picture is judged against grey), the amber accent and a monospaced face for timecodes.

#include <QColor>
#include <QFont>

class QApplication;

namespace Theme {

QColor window();         // window background
QColor pane();           // pane background (video surround, graph)
QColor text();
QColor secondaryText();
QColor accent();         // amber: cuts in force, the threshold line, the selection
QColor forcedOut();      // cuts forced out
QColor error();

// A fixed-pitch face with tabular digits, for timecodes that must not jitter.
QFont timecodeFont(int pointSize = 13);

// Installs the palette and the small style sheet on the application.
void apply(QApplication& app);

}  // namespace Theme
