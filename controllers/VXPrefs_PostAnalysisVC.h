#pragma once
// The post-analysis setting: the threshold a new session starts from (per cent of the mean
// difference), and the spike filter.

#include <QGroupBox>

class QSlider;

class VXPrefs_PostAnalysisVC : public QGroupBox {
  Q_OBJECT
 public:
  explicit VXPrefs_PostAnalysisVC(QWidget* parent = nullptr);
  void sldThresholdChanged(double percent);
  QSlider* sldThreshold() const { return sldThreshold_; }

 private:
  QSlider* sldThreshold_ = nullptr;
};
