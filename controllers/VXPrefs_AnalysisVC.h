#pragma once
// The analysis settings: method (detailed / faster), the faster method's first-pass step,
// sensitivity, dual pass and its threshold, multithread and the number of threads, and
// whether to find dissolves and fades. Each change is saved at once.

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;

class VXPrefs_AnalysisVC : public QGroupBox {
  Q_OBJECT
 public:
  explicit VXPrefs_AnalysisVC(QWidget* parent = nullptr);

  // The actions, with the control's value (sliders as doubles, truncated where whole).
  void radAnalysisPressed(int tag);
  void chkDualPassPressed(bool on);
  void chkMultithreadPressed(bool on);
  void chkFindTransitionsPressed(bool on);
  void sldFirstPassEveryChanged(double position);
  void sldSensitivityChanged(double value);
  void sldFirstPassThresholdChanged(double percent);
  void sldThreadsChanged(double value);

  QLabel* lblFirstPassEvery() const { return lblFirstPassEvery_; }
  QSlider* sldFirstPassEvery() const { return sldFirstPassEvery_; }

 private:
  QRadioButton* radDetailed_ = nullptr;
  QRadioButton* radFaster_ = nullptr;
  QSlider* sldFirstPassEvery_ = nullptr;
  QLabel* lblFirstPassEvery_ = nullptr;
  QSlider* sldSensitivity_ = nullptr;
  QCheckBox* chkDualPass_ = nullptr;
  QSlider* sldFirstPassThreshold_ = nullptr;
  QCheckBox* chkMultithread_ = nullptr;
  QSlider* sldThreads_ = nullptr;
  QCheckBox* chkFindTransitions_ = nullptr;
};
