#pragma once
// The main window, for sheets and dialogs that open over it (null before it exists).

class QWidget;

QWidget* mainWindowWidget();
void setMainWindowWidget(QWidget* window);
