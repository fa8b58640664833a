#pragma once
// The difference-bars pane at the bottom of the main window: the graph of the analysed
// differences with the threshold band, the result labels, Analyze and the Cut List button.

#include <QWidget>

class Vexlo_DifferenceBarsVC : public QWidget {
  Q_OBJECT
 public:
  explicit Vexlo_DifferenceBarsVC(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The live pane (null before it has loaded).
Vexlo_DifferenceBarsVC* sharedDifferenceBarsVC();
