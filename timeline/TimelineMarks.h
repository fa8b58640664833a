#pragma once
// What the timeline draws over its clip: the session's In/Out range (the clip outside it
// dimmed, its edges marked) and the cuts in force as thin amber marks, a forced cut with a
// small flag at the top.

#include <optional>
#include <vector>

#include <QWidget>

#include "platform/kit/Geometry.h"

class TimelineMarks : public QWidget {
  Q_OBJECT
 public:
  struct Cut {
    double time = 0;  // media seconds
    bool forced = false;
    bool operator==(const Cut&) const = default;
  };

  explicit TimelineMarks(QWidget* parent = nullptr);

  void setRange(const std::optional<QXTimeRange>& range);  // the span the width shows
  void setInOut(const std::optional<QXTimeRange>& inOut);
  const std::optional<QXTimeRange>& inOut() const { return inOut_; }
  void setCuts(std::vector<Cut> cuts);
  const std::vector<Cut>& cuts() const { return cuts_; }

  // The x (this view's coordinates) of a media time; 0 without a range.
  double xOf(double t) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QXTimeRange> range_;
  std::optional<QXTimeRange> inOut_;
  std::vector<Cut> cuts_;
};
