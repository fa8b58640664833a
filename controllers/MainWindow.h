#pragma once
// The main window: the video pane on top, the lower bar under it, then the timeline strip
// and the difference-bars pane. Closing it quits; it remembers its size and place.

#include <QMainWindow>

class AppCommands;
class Vexlo_DifferenceBarsVC;
class Vexlo_LowerBarVC;
class Vexlo_TimelineVC;
class Vexlo_VideoCanvasVC;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  Vexlo_VideoCanvasVC* videoPane() const { return videoPane_; }
  Vexlo_LowerBarVC* lowerBar() const { return lowerBar_; }
  Vexlo_TimelineVC* timeline() const { return timeline_; }
  Vexlo_DifferenceBarsVC* differenceBars() const { return differenceBars_; }
  AppCommands* commands() const { return commands_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Vexlo_VideoCanvasVC* videoPane_ = nullptr;
  Vexlo_LowerBarVC* lowerBar_ = nullptr;
  Vexlo_TimelineVC* timeline_ = nullptr;
  Vexlo_DifferenceBarsVC* differenceBars_ = nullptr;
  AppCommands* commands_ = nullptr;
};
