#pragma once
// Paints the player's frames: the picture fitted into the view with its aspect kept,
// turned upright when the file says so, on the pane's grey. Converts each frame once, at
// the size it is shown. Polls the player while it has one (the clock decides which frame
// is due) and repaints at once when the player reports a new frame.

#include <memory>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "views/FrameScaler.h"

namespace media {
class Player;
struct PlayerFrame;
}  // namespace media

class PlayerView : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerView(QWidget* parent = nullptr);
  ~PlayerView() override;

  void setPlayer(std::shared_ptr<media::Player> player);
  const std::shared_ptr<media::Player>& player() const { return player_; }
  // The frame painted last (null before the first).
  std::shared_ptr<const media::PlayerFrame> shownFrame() const { return shown_; }
  // Width over height of the picture as shown (0 without a player).
  double displayRatio() const;

 signals:
  void frameShown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void poll();

  std::shared_ptr<media::Player> player_;
  std::shared_ptr<const media::PlayerFrame> shown_;
  QImage scaled_;                       // shown_ at the size it was last painted
  const void* scaledFrom_ = nullptr;    // the frame scaled_ was made from
  FrameScaler scaler_;
  QTimer poll_;
};
