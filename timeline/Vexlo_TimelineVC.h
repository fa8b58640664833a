#pragma once
// The timeline pane under the lower bar. It is handed each movie as it opens and the In/Out
// range whenever it changes; the strip itself (film strip, waveform, play-head) draws here.

#include <filesystem>
#include <optional>

#include <QWidget>

#include "platform/kit/Geometry.h"

class Vexlo_TimelineVC : public QWidget {
  Q_OBJECT
 public:
  explicit Vexlo_TimelineVC(QWidget* parent = nullptr);

  // The movie to show (none: empty).
  void loadMovie(const std::optional<std::filesystem::path>& url);
  const std::optional<std::filesystem::path>& movie() const { return movie_; }
  // Redraws the In/Out marks for the session's range.
  void redrawInOutMarks(const std::optional<QXTimeRange>& range);
  const std::optional<QXTimeRange>& inOutRange() const { return range_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::filesystem::path> movie_;
  std::optional<QXTimeRange> range_;
};

// The live timeline pane (null before it has loaded).
Vexlo_TimelineVC* sharedTimelineVC();
void setSharedTimelineVC(Vexlo_TimelineVC* pane);
