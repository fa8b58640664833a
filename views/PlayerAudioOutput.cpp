/*
 * Plays a media::Player's sound on the default output. setPlayer builds a QAudioSink in the
 * player's format as 16-bit samples, plus a PlayerPcmSource that the sink pulls from; each read
 * reports how much sound the device still holds. stop() tears both down and detaches the player.
 */
#include "views/PlayerAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include "platform/media/Player.h"

// The sink's pull source: hands over what the player core has at the clock's position.
class PlayerPcmSource : public QIODevice {
 public:
  PlayerPcmSource(std::shared_ptr<media::Player> player, QAudioSink* sink, int bytesPerSecond)
      : player_(std::move(player)), sink_(sink), bytesPerSecond_(bytesPerSecond) {}

  qint64 readData(char* data, qint64 maxSize) override {
    // What the device still holds is heard later: the core subtracts it from its clock.
    const qint64 queued = std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree());
    // Example: at 48 kHz stereo bytesPerSecond is 192,000, so 9,600 queued bytes report 0.05 s of
    // latency.
    const double latency = bytesPerSecond_ > 0 ? double(queued) / bytesPerSecond_ : 0;
    return qint64(player_->readAudio(reinterpret_cast<std::uint8_t*>(data), std::size_t(maxSize), latency));
  }
  qint64 writeData(const char*, qint64) override { return -1; }
  bool isSequential() const override { return true; }
  // A constant nonzero figure keeps the pulling sink reading.
  qint64 bytesAvailable() const override { return 1 << 16; }

 private:
  std::shared_ptr<media::Player> player_;
  QAudioSink* sink_;
  int bytesPerSecond_;
};

PlayerAudioOutput::PlayerAudioOutput(QObject* parent) : QObject(parent) {}

PlayerAudioOutput::~PlayerAudioOutput() { stop(); }

void PlayerAudioOutput::stop() {
  // The sink is stopped and deleted before its source, so it never reads from a deleted device.
  if (sink_) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  delete source_;
  source_ = nullptr;
  if (player_) player_->setAudioOutputAttached(false);
  player_.reset();
}

bool PlayerAudioOutput::setPlayer(std::shared_ptr<media::Player> player) {
  stop();
  if (!player) return false;
  player_ = std::move(player);
  const std::optional<media::PlayerAudioFormat> pcm = player_->audioFormat();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  // On these failures player_ is kept but never marked attached, and stop() later detaches it
  // again harmlessly.
  if (!pcm || device.isNull()) return false;
  QAudioFormat format;
  format.setSampleRate(pcm->sampleRate);
  format.setChannelCount(pcm->channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return false;
  sink_ = new QAudioSink(device, format, this);
  const int bytesPerSecond = pcm->sampleRate * pcm->channels * 2;
  sink_->setBufferSize(bytesPerSecond / 10);  // 100 ms: responsive pause and seek
  source_ = new PlayerPcmSource(player_, sink_, bytesPerSecond);
  source_->open(QIODevice::ReadOnly);
  player_->setAudioOutputAttached(true);
  sink_->start(source_);
  connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State) {
    // A device that fails (unplugged, refused) hands the clock back to the wall clock.
    if (sink_ && sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError &&
        player_) {
      player_->setAudioOutputAttached(false);
    }
  });
  return true;
}
