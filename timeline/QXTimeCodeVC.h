#pragma once
// The timecode pane: polls the player every 10 ms and shows its position plus the movie's
// start timecode, in a monospaced face so the digits do not jitter while playing.

#include <memory>

#include <QLabel>
#include <QTimer>

namespace media {
class Player;
}

class QXTimeCodeVC : public QLabel {
  Q_OBJECT
 public:
  static constexpr const char* kNoVideo = "00:00:00:00";

  explicit QXTimeCodeVC(QWidget* parent = nullptr);
  ~QXTimeCodeVC() override;

  // Setting a player starts following it (fps from its video track); none stops and shows
  // the zero timecode at once.
  void setPlayer(std::shared_ptr<media::Player> player);
  const std::shared_ptr<media::Player>& player() const { return player_; }
  void setStartTime(double seconds) { startTime_ = seconds; }
  double startTime() const { return startTime_; }
  // Drop-frame counting for 29.97 and 59.94 material with a drop-frame timecode track.
  void setDropFrame(bool dropFrame) { dropFrame_ = dropFrame; }
  bool dropFrame() const { return dropFrame_; }
  double fps() const { return fps_; }

  // One poll (the timer's tick).
  void refresh();

 private:
  double fps_ = 0;
  double startTime_ = 0;
  bool dropFrame_ = false;
  std::shared_ptr<media::Player> player_;
  QTimer idleTimer_;
};

// The live timecode pane (null before it has loaded).
QXTimeCodeVC* sharedTimeCodeVC();
void setSharedTimeCodeVC(QXTimeCodeVC* pane);
