#pragma once
// The player view of the video pane: owns the movie player, plays, pauses and seeks on the
// 1/600 s grid, and answers four notification keywords (play, pause, play/pause, go to
// time). Times are media seconds (from the first frame) except getEndTime, which adds the
// movie's start timecode.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <QWidget>

#include "platform/kit/Notify.h"

class PlayerView;
class PlayerAudioOutput;

namespace media {
class Player;
}

class QXVideoCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* ObserverPlay = "QXVideoCanvas.ObserverPlay";
  static constexpr const char* ObserverPause = "QXVideoCanvas.ObserverPause";
  static constexpr const char* ObserverPlayPause = "QXVideoCanvas.ObserverPlayPause";
  static constexpr const char* ObserverGoToTime = "QXVideoCanvas.ObserverGoToTime";
  static constexpr const char* ObserverSetPlayer = "QXVideoCanvas.ObserverSetPlayer";

  explicit QXVideoCanvas(QWidget* parent = nullptr);
  ~QXVideoCanvas() override;

  // Opens the movie on the calling thread (the pane's controller opens in the background
  // and hands the player over with setPlayer). No URL does nothing.
  void open(const std::optional<std::filesystem::path>& url);
  void setPlayer(std::shared_ptr<media::Player> player, std::optional<double> videoStartTime = {});
  void removePlayer();
  const std::shared_ptr<media::Player>& player() const { return player_; }
  std::optional<double> videoStartTime() const { return videoStartTime_; }

  void play();
  void pause();
  void playPause();
  bool isPlaying() const { return isPlaying_; }
  void goToTime(std::optional<double> seconds);
  // Jumps by frame number (clamped to the movie): the picture shown is the frame whose
  // number the timecode names. Every jump that knows its frame (cuts, rows, bars, steps,
  // start, end) goes through here.
  void goToFrame(std::int64_t frame);
  // The frame a cut's or a sample's media time names (f / fps, rounded to its frame).
  void goToFrameOfTime(double seconds);
  void goToStart();
  void goToEnd();  // the last frame, not the time one frame past it
  // Player duration plus start timecode; absent without a player.
  std::optional<double> getEndTime() const;
  // The player's position in media seconds; 0 without a player.
  double getCurrentTime() const;
  // The frame at the position (0 without a player), its own media time, and the frame a
  // media time names (a cut or sample time f / fps rounded to its frame; absent without a
  // player).
  std::int64_t currentFrame() const;
  double currentFrameTime() const;
  std::optional<std::int64_t> frameOfTime(double seconds) const;
  // One frame forward (positive) or back, paused.
  void stepFrames(int count);

  PlayerView* playerView() const { return view_; }
  // Width over height of the picture as shown; 0 without a player.
  double displayRatio() const;
  bool audioActive() const;

 signals:
  void playerChanged();
  void playingChanged(bool playing);

 private:
  void setupPlayerView();
  void setupObservers();
  void syncPlaying();

  PlayerView* view_ = nullptr;
  PlayerAudioOutput* audio_ = nullptr;
  std::shared_ptr<media::Player> player_;
  bool isPlaying_ = false;
  std::optional<double> videoStartTime_;
  std::vector<Notify::Token> observers_;
};

// The live canvas of the main window (null before its pane has loaded and after it is gone).
QXVideoCanvas* sharedVideoCanvas();
void setSharedVideoCanvas(QXVideoCanvas* canvas);
