#pragma once
// One row of the cut list: the cut's timecode, its difference and that value in per cent
// of the mean, the frames before and after it, and the three behaviour buttons (follow the
// threshold, force a cut, force no cut). A button changes the shared cut at once and posts
// "VexloCutChanged".

#include <QWidget>

#include "cuts/VexloCut.h"

class QLabel;
class QToolButton;

class Vexlo_CutListCell : public QWidget {
  Q_OBJECT
 public:
  explicit Vexlo_CutListCell(QWidget* parent = nullptr);

  void fill(const VexloCutRef& cut);
  // Shows the cut's pictures that arrived since (the tiles stay neutral until they do).
  void refreshPictures();
  void updateBehaviorButtons();
  // tag 0 threshold, 1 force cut, 2 force not cut; any other tag changes nothing, but the
  // change is posted whatever the tag.
  void btnBehaviorPressed(int tag);

  const VexloCutRef& cutData() const { return cutData_; }
  QLabel* lblTimecode() const { return lblTimecode_; }
  QLabel* lblDelta() const { return lblDelta_; }
  QLabel* lblDeltaPercentage() const { return lblDeltaPercentage_; }
  QLabel* imgPreviousFrame() const { return imgPreviousFrame_; }
  QLabel* imgCurrentFrame() const { return imgCurrentFrame_; }
  QToolButton* behaviourButton(int tag) const { return buttons_[tag]; }
  // The image each button shows now (tests).
  std::string behaviourImage(int tag) const;

 private:
  QLabel* lblTimecode_ = nullptr;
  QLabel* lblDelta_ = nullptr;
  QLabel* lblDeltaPercentage_ = nullptr;
  QLabel* imgPreviousFrame_ = nullptr;
  QLabel* imgCurrentFrame_ = nullptr;
  QToolButton* buttons_[3] = {nullptr, nullptr, nullptr};
  std::string images_[3];
  VexloCutRef cutData_;
  bool picturesShown_ = false;  // both pictures are on show: nothing left to refresh
};
