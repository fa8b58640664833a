#pragma once
// The movie player's core, without any UI: one decode thread for video and one for audio,
// a small queue of decoded frames, and a clock. While audio plays the audio clock leads
// (the time of the samples the output has consumed); without sound (no audio track, no
// audio device, or none attached) the wall clock does. A seek bumps a generation number:
// frames and samples decoded for an earlier seek are dropped wherever they are.
//
// Threads: every public operation may be called from any thread and returns at once; the
// UI thread calls frameToShow() when it paints and the audio device's thread calls
// readAudio(). Frames cross threads as immutable shared objects.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace media {

// A time on the 1/600 s grid the player seeks on (value / timescale seconds).
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 600;
  double seconds() const { return timescale ? double(value) / double(timescale) : 0.0; }
  bool operator==(const MediaTime&) const = default;
};

// One decoded picture, as the decoder gave it (planar YUV or whatever the codec outputs);
// immutable once published.
struct PlayerFrame {
  double time = 0;             // media seconds (from the first frame)
  std::int64_t index = 0;      // frame index at the stream's rate
  std::uint64_t generation = 0;  // the seek it was decoded for
  bool exact = true;           // false for a preview: a frame decoded on the way to a seek
                               // target (its key frame, then one every 0.15 s)
  std::shared_ptr<const AVFrame> frame;
};

struct PlayerAudioFormat {
  int sampleRate = 0;
  int channels = 0;  // 1 or 2; samples are signed 16-bit, interleaved
};

class Player {
 public:
  // Opens a movie; null when it has no decodable video track. Does not start playing: the
  // first frame is decoded in the background and shown paused at time 0.
  static std::unique_ptr<Player> open(const std::filesystem::path& url);
  ~Player();  // stops and joins the decode threads

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::filesystem::path& url() const;
  double duration() const;     // seconds
  double frameRate() const;    // nominal frames per second
  int width() const;           // stored picture size
  int height() const;
  int rotation() const;        // clockwise degrees to turn the picture for display

  // 0 (paused) or 1 (playing). Setting 1 at the end starts again from the beginning.
  double rate() const;
  void setRate(double rate);
  void play() { setRate(1); }
  void pause() { setRate(0); }

  // The position: while playing the clock, paused the time of the last seek or frame step.
  double currentTime() const;
  // The frame at the position: paused, the frame of the last seek or step (the one shown
  // once it has arrived); playing, the frame the clock is in. What a timecode names.
  std::int64_t currentFrame() const;
  std::int64_t lastFrame() const;               // index of the last frame
  double frameTime(std::int64_t index) const;   // media seconds of a frame, from the exact rate
  // Seeks to t rounded to the 1/600 s grid (clamped to 0..duration): the frame whose
  // period holds t, where a frame's own time rounded to the grid counts as that frame.
  // Playback goes on from there at the same rate. The exact frame follows the key frame's
  // preview.
  void seek(double seconds);
  void seek(MediaTime time);
  // Goes to a frame (clamped to the movie); the position becomes that frame's own time.
  // Jumps that know their frame use this: no time in seconds can round them off it.
  void seekFrame(std::int64_t index);
  // The target of the last seek (for callers that check what was asked).
  std::optional<MediaTime> lastSeek() const;
  // One frame forward or back from the frame shown, paused.
  void stepFrames(int count);

  // The frame to paint now: the latest decoded frame of the current generation whose time
  // is at or before the clock (the preview picture of a seek until the exact one arrives).
  // Null before the first frame. Frames that fell behind the clock are dropped here and
  // counted in droppedFrames().
  std::shared_ptr<const PlayerFrame> frameToShow();
  std::uint64_t droppedFrames() const;
  std::uint64_t shownFrames() const;
  // Bumped by every seek and step; frames of an older generation are stale.
  std::uint64_t generation() const;
  // How often the decode thread repositioned its demuxer (tests and benchmarks: a step
  // onto a frame the decoder already holds or is about to decode needs none).
  std::uint64_t demuxerSeeks() const;

  // Called on one of the player's threads whenever a frame that should be painted becomes
  // available (after a seek, a step, or while playing, when the clock reaches the next
  // frame); the UI posts a repaint. Replaces the previous. It must not wait for the UI.
  void setFrameListener(std::function<void()> listener);

  // Audio: the format readAudio() delivers; absent without an audio track.
  std::optional<PlayerAudioFormat> audioFormat() const;
  // Attaches or detaches the audio output. Attached, the audio clock leads and readAudio()
  // must be called; detached, the player keeps time on the wall clock and drops the sound.
  void setAudioOutputAttached(bool attached);
  // Fills out with up to bytes of PCM at the current position (silence while paused or
  // while the decoder is behind); returns the bytes written, a multiple of one sample frame.
  // latencySeconds: how much of what was read before is still queued in the device, so the
  // clock reports what is heard.
  std::size_t readAudio(std::uint8_t* out, std::size_t bytes, double latencySeconds = 0);

 private:
  struct Impl;
  explicit Player(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace media
