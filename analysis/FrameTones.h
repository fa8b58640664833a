#pragma once
// A small linear picture of every frame the analysis measured: luma on a grid of at most
// 16 x 16 cells and chroma on 4 x 4, with the mean and spread of the luma. Unlike the
// feature print (contrast-normalised structure, a histogram of square roots) these values
// are plain averages of the pixels, so a frame of a dissolve is, value for value, the
// weighted mix of the frames at its ends, and a fade is a mix with a uniform picture. The
// transition detector (TransitionDetector.h) tests exactly that. About 300 bytes a frame.
// Thread-safe.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct FrameTone {
  static constexpr int kMaxLumaSide = 16;
  static constexpr int kChromaSide = 4;
  static constexpr int kLuma = kMaxLumaSide * kMaxLumaSide;
  static constexpr int kChroma = kChromaSide * kChromaSide * 2;  // Cb, Cr interleaved

  std::array<std::uint8_t, kLuma> luma{};     // Y 0..255, lumaWidth x lumaHeight used
  std::array<std::int8_t, kChroma> chroma{};  // Cb, Cr -128..127
  std::uint8_t lumaWidth = 0, lumaHeight = 0;
  float mean = 0;    // of Y over every pixel
  float spread = 0;  // standard deviation of Y over every pixel
  // Mean square of the luma steps between neighbouring pixels: the picture's fine detail.
  // Two unrelated pictures mixed half and half keep about half of it, a picture that moves
  // keeps all of it: the dissolve test's guard against camera motion.
  float detail = 0;

  // From an RGB24 image (rows from the top, no padding), as the feature print is made;
  // absent for an empty image.
  static std::optional<FrameTone> fromRGB(const std::uint8_t* rgb, int width, int height);
  // The values as one vector: the used luma cells, then the chroma cells.
  std::vector<float> values() const;
};

class FrameTones {
 public:
  explicit FrameTones(std::int64_t frames);  // for frames 0 .. frames - 1

  std::int64_t frames() const { return frames_; }
  void set(std::int64_t frame, const FrameTone& tone);  // outside the frames: ignored
  std::optional<FrameTone> get(std::int64_t frame) const;
  std::size_t bytes() const;

 private:
  const std::int64_t frames_;
  mutable std::mutex mutex_;  // guards tones_ and known_
  std::vector<FrameTone> tones_;
  std::vector<bool> known_;
};
