#pragma once
// The player's sound: a thread that decodes the audio track with a demuxer of its own,
// converts it to signed 16-bit interleaved PCM at the source rate (at most two channels)
// and keeps about a second of it ahead of the reader in a bounded queue. Times are media
// sample numbers at the source rate: sample 0 is heard with the first video frame.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

class PlayerAudio {
 public:
  // Starts the thread; nothing is decoded before setOrigin() and setActive(true).
  PlayerAudio(std::filesystem::path path, int stream, int sampleRate, int channels);
  ~PlayerAudio();  // stops and joins the thread

  PlayerAudio(const PlayerAudio&) = delete;
  PlayerAudio& operator=(const PlayerAudio&) = delete;

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::size_t bytesPerFrame() const { return std::size_t(channels_) * 2; }

  // The stream time (seconds) of media time 0: the first video frame's presentation time.
  void setOrigin(double seconds);
  // Drops what is queued and decodes from media sample `from` on.
  void restart(std::int64_t from);
  // Inactive (no output attached): nothing is decoded and the queue is emptied.
  void setActive(bool active);

  // Copies `count` sample frames from media sample `from` on into out, silence where the
  // track has nothing. Samples before `from` are dropped from the queue. Returns false,
  // writing only silence, while the decoder has not yet reached `from` (the caller then
  // holds its clock); true otherwise (also past the end of the track).
  bool read(std::int64_t from, std::size_t count, std::uint8_t* out);

 private:
  struct Chunk {
    std::int64_t start = 0;            // media sample of the first sample frame
    int channels = 1;
    std::vector<std::int16_t> samples;  // interleaved
    std::int64_t frames() const { return std::int64_t(samples.size()) / channels; }
    std::int64_t end() const { return start + frames(); }
  };
  struct Decoding;  // the thread's own decoder, resampler and position

  void run();
  std::int64_t queuedFrames() const;  // under mutex_

  const std::filesystem::path path_;
  const int stream_;
  const int sampleRate_;
  const int channels_;

  std::mutex mutex_;
  // --- The following fields are protected by mutex_.
  std::condition_variable wake_;  // the thread waits here for work
  std::deque<Chunk> queue_;       // ascending, of the current restart
  bool stop_ = false;
  bool active_ = false;
  bool originKnown_ = false;
  double origin_ = 0;
  std::uint64_t restarts_ = 0;  // bumped by restart(): decoding started earlier is dropped
  std::int64_t restartFrom_ = 0;
  bool ended_ = false;      // the track is decoded to its end since the last restart
  bool failed_ = false;     // the track cannot be opened: the reader gets silence
  // --- end of the fields protected by mutex_.
  std::thread thread_;
};

}  // namespace media
