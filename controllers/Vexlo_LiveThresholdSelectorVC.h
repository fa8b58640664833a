#pragma once
// The live threshold: a slider in per cent that changes the session's threshold (not the
// saved setting) and announces each change, so that the graph and the cut list follow.

#include <QWidget>

class QLabel;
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
  // Puts the slider on the session's threshold (0 without a video), without posting.
  void refresh();

  QSlider* sldThreshold() const { return sldThreshold_; }
  QLabel* lblThreshold() const { return lblThreshold_; }

 private:
  void showValue(int value);

  QSlider* sldThreshold_ = nullptr;
  QLabel* lblThreshold_ = nullptr;
};
