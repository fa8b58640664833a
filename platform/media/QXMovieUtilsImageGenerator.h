#pragma once
// Hands out the frame shown at a time, frame-exact and thread-safe. Requests that move
// forward decode forward; a reader seeks only when the wanted frame is behind it or so far
// ahead that seeking to the preceding key frame is cheaper. Each concurrent caller gets
// a reader of its own (up to maxReaders), so threads do not wait on one decoder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/QXImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MU.h"

class QXMovieUtilsImageGenerator {
 public:
  struct Options {
    // Analysis readers need no deblocked picture; the player keeps the loop filter.
    bool skipLoopFilter = false;
    int maxReaders = 8;
  };

  QXMovieUtilsImageGenerator(const AVAsset& asset, std::optional<double> videoStartTime);
  QXMovieUtilsImageGenerator(const AVAsset& asset, std::optional<double> videoStartTime,
                             Options options);
  ~QXMovieUtilsImageGenerator();

  // The frame shown at a media time (the last frame whose presentation time is at or before
  // it, with a tolerance of 1/100 frame); absent before 0, past the end or on a decode error.
  std::optional<QXImage> image(double time);

  // Called for every frame a reader decodes (also those passed on the way to a requested
  // frame), on the decoding thread, with the frame index (presentation order from 0) and the
  // image. Lets a caller keep what it needs of frames it will ask for later. Set it before
  // the first request; it must not call image() itself.
  using FrameObserver = std::function<void(std::int64_t frameIndex, const QXImage& image)>;
  void setFrameObserver(FrameObserver observer);

  // Closes the readers no request is using, with their decoders' frames (a run that has
  // ended need not hold them); a later request opens a reader again.
  void closeIdleReaders();

  bool isValid() const;                    // the file has a readable video track
  Rational frameRate() const;            // exact stream rate
  std::int64_t frameCount() const;
  // Frame indices of the key frames, ascending; empty when the container does not list them.
  std::vector<std::int64_t> keyFrames() const;
  std::optional<double> videoStartTime() const { return videoStartTime_; }

  // Counters for tests and benchmarks.
  std::uint64_t imageRequests() const { return imageRequests_.load(); }
  std::uint64_t framesDecoded() const { return framesDecoded_.load(); }
  std::uint64_t seeks() const { return seeks_.load(); }
  // Packets the decoders rejected (a damaged stream): far more of them than frames decoded
  // means the video cannot really be read.
  std::uint64_t decodeErrors() const { return decodeErrors_.load(); }
  // The last frame a reader decoded before the video stream ran out (the end of the file, or
  // a damaged index whose further frames give no data); -1 while no reader has met the end.
  std::int64_t lastFrameBeforeStreamEnd() const { return lastFrameBeforeEnd_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<double> videoStartTime_;
  std::atomic<std::uint64_t> imageRequests_{0}, framesDecoded_{0}, seeks_{0}, decodeErrors_{0};
  std::atomic<std::int64_t> lastFrameBeforeEnd_{-1};
  friend struct Impl;
};
