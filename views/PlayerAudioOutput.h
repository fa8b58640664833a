#pragma once
// Plays the player's sound through a QAudioSink that pulls PCM from the player core. When
// the machine has no audio device, or the device fails, the player is left detached and
// keeps time on the wall clock, silently.

#include <memory>

#include <QObject>

class QAudioSink;
class PlayerPcmSource;

namespace media {
class Player;
}

class PlayerAudioOutput : public QObject {
  Q_OBJECT
 public:
  explicit PlayerAudioOutput(QObject* parent = nullptr);
  ~PlayerAudioOutput() override;

  // Starts pulling from the player (null stops); true when sound is being played.
  bool setPlayer(std::shared_ptr<media::Player> player);
  bool active() const { return sink_ != nullptr; }

 private:
  void stop();

  std::shared_ptr<media::Player> player_;
  QAudioSink* sink_ = nullptr;
  PlayerPcmSource* source_ = nullptr;
};
