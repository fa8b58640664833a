#include "controllers/MainWindowRef.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> gMainWindow;
}

QWidget* mainWindowWidget() { return gMainWindow.data(); }
void setMainWindowWidget(QWidget* window) { gMainWindow = window; }
