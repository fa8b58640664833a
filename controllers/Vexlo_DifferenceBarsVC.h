#pragma once
// The difference-bars pane at the bottom of the main window: the graph of the analysed
// differences with the threshold band, the result labels, Analyze and the Cut List button.

#include <QWidget>

class Vexlo_DifferenceBarsVC : public QWidget {
  Q_OBJECT
 public:
  // Posted on the bus (main thread) whenever new results are shown or cleared, so that
  // other views of the cuts (the timeline's marks) follow.
  static constexpr const char* resultsChangedKeyword = "Vexlo_DifferenceBarsVC.resultsChanged";

  explicit Vexlo_DifferenceBarsVC(QWidget* parent = nullptr);

  // The timeline hands over the media time under its pointer while an analysis exists:
  // the play-head bar of the graph shows where that is.
  void showPointerTime(double mediaSeconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The live pane (null before it has loaded).
Vexlo_DifferenceBarsVC* sharedDifferenceBarsVC();
