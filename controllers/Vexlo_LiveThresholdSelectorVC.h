#pragma once
// The live threshold: a slider in whole per cent and beside it a number field in per cent
// with one decimal (the arrow keys step it by 1 %). Both change the session's threshold
// (not the saved setting) and announce each change, so that the graph and the cut list
// follow. The live value stays when another video is opened; the saved default of the
// settings is where a new session starts.

#include <QWidget>

class QDoubleSpinBox;
class QSlider;

class Vexlo_LiveThresholdSelectorVC : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* thresholdChangedKeyword = "Vexlo_LiveThresholdSelectorVC.thresholdChanged";
  static constexpr int kMaxPercent = 1000;  // 10 times the mean difference

  explicit Vexlo_LiveThresholdSelectorVC(QWidget* parent = nullptr);

  // The slider's action: with a video, the session's threshold := value / 100 and the
  // change is posted; without one nothing happens.
  void sldThresholdChanged(int value);
  // The field's action: the same with a value in per cent to one decimal.
  void fldThresholdChanged(double percent);
  // Puts the slider and the field on the session's threshold without posting (disabled
  // without a video).
  void refresh();

  QSlider* sldThreshold() const { return sldThreshold_; }
  QDoubleSpinBox* fldThreshold() const { return fldThreshold_; }

 private:
  void apply(double percent);
  void showPercent(double percent);

  QSlider* sldThreshold_ = nullptr;
  QDoubleSpinBox* fldThreshold_ = nullptr;
};
