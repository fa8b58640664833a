#pragma once
// A play-head: a thin vertical line at the time it marks, over a view whose width shows a
// time range. Given a player it follows it, polling every 10 ms on the main thread.
// Frames are given unflipped in the parent's coordinates, as the view's own frame is.

#include <memory>
#include <optional>

#include <QColor>
#include <QTimer>
#include <QWidget>

#include "platform/kit/Geometry.h"

namespace media {
class Player;
}

class QXPlayheadView : public QWidget {
  Q_OBJECT
 public:
  explicit QXPlayheadView(QWidget* parent = nullptr, QColor color = QColor(255, 0, 0));
  ~QXPlayheadView() override;

  void setRange(const std::optional<QXTimeRange>& range);
  const std::optional<QXTimeRange>& range() const { return range_; }
  void setCurrentTime(double seconds);
  double currentTime() const { return currentTime_; }
  double lineWidth() const { return width_; }
  QColor color() const { return color_; }

  // The view's x plus the time's share of the range times the view's width. The range
  // must be set (without one: the view's x).
  double x(double t) const;
  QXRect frame(double t) const;  // (x(t), 0, line width, the view's height)
  // Moves the line to the current time.
  void updateLine();
  void showLine();
  void hideLine();
  bool lineVisible() const;
  QWidget* playheadView() const { return playheadView_; }

  // Follows the player's media time (none: stops following).
  void setPlayer(std::shared_ptr<media::Player> player);
  const std::shared_ptr<media::Player>& player() const { return player_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void tick();

  QColor color_;
  double width_ = 1.0;
  std::optional<QXTimeRange> range_;
  double currentTime_ = 0;
  QWidget* playheadView_ = nullptr;
  QTimer idleTimer_;
  std::shared_ptr<media::Player> player_;
};
