#pragma once
// The feature print FP2 of a small RGB image: a structure block (luma on an 8 x 8 grid,
// contrast-normalised), a colour layout block (chroma on a 4 x 4 grid), a global block
// (mean and spread of luma) and a colour histogram block (the square roots of a joint
// 16 x 8 x 8 Y/Cb/Cr histogram, so that its L2 distance is a Hellinger distance).
//
// The histogram bins are soft: each pixel is shared between the two nearest bin centres
// on each of the three axes (trilinear weights), so a colour that drifts slowly across a
// bin edge moves its weight over gradually instead of jumping to the next bin. Hard bins
// made a flat background sitting on an edge (a blue studio wall) jump by a third of a cut
// between two frames that look the same.
//
// A print is an immutable value shared by reference: copying one costs a reference
// count, which suits the per-frame caches that hand it out. The analysis keeps one print
// per frame for the whole run, so a print is stored in fixed point: the dense blocks as
// 16-bit values (every one lies within +-1; steps of 2^-14) and the histogram sparse, one
// 32-bit word per non-empty bin in ascending bin order (the bin in 10 bits, its value in
// 22 bits, steps of 2^-19). That is about 0.6 KB for a picture of film, and the rounding
// moves a distance by less than 0.01.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FeaturePrint {
 public:
  static constexpr int kStructure = 64;  // 8 x 8
  static constexpr int kLayout = 32;     // 4 x 4 cells, Cb and Cr interleaved
  static constexpr int kGlobal = 2;
  static constexpr int kDense = kStructure + kLayout + kGlobal;
  static constexpr int kLumaBins = 16, kChromaBins = 8;
  static constexpr int kHistogramBins = kLumaBins * kChromaBins * kChromaBins;
  static constexpr int kMaxPixels = 32 * 32;  // the largest image a print is made from
  static constexpr float kHistogramWeight = 6.0f;
  // The distance is kDistanceScale times the Euclidean distance of the prints (8 sqrt 2).
  // It places consecutive frames inside shots at a median of about 3 and cuts above 20,
  // so that the faster method's first-pass gate (10 by default) falls between them.
  static constexpr float kDistanceScale = 11.3137085f;
  // The noise allowance of the distance, in print units (2.83 on the distance's scale).
  static constexpr float kNoise = 0.25f;

  // A histogram bin as read back from the stored word.
  struct Bin {
    std::uint16_t index;  // (Y bin * 8 + Cb bin) * 8 + Cr bin
    float mass;           // pixels in the bin, soft weights summed
    bool operator==(const Bin&) const = default;
  };

  // The print of an RGB24 image (rows from the top, no padding) of at most kMaxPixels
  // pixels; an empty print for an empty or larger image.
  static FeaturePrint fromRGB(const std::uint8_t* rgb, int width, int height);

  bool isEmpty() const { return !data_; }
  // Whether both are the same shared print (a copy of the other).
  bool sharesDataWith(const FeaturePrint& other) const { return data_ && data_ == other.data_; }
  // S (64 values), then C (32), then G (2).
  std::array<float, kDense> dense() const;
  // The non-empty bins in ascending order.
  std::vector<Bin> histogram() const;
  int pixelCount() const;
  // The value of a histogram bin in the print: 6 * sqrt(mass / pixelCount).
  float histogramValue(const Bin& bin) const;
  // The whole print as one vector of kDense + kHistogramBins values (for tests).
  std::vector<float> expanded() const;

  // kDistanceScale * sqrt(|a - b|^2 + kNoise^2): the Euclidean distance of the two prints
  // with a noise allowance; 0 for equal prints, symmetric to the bit. Both must be non-empty.
  //
  // The allowance stands for what separates two frames of an unchanged picture anyway
  // (grain, compression, a flicker of light): differences far below it count as about
  // the same. The analysis compares each pair with the movie's mean, and without the
  // allowance the mean of a calm single take shrinks to that noise, so that an ordinary
  // head movement reaches three times it. Cuts, at 20 and more, are hardly touched.
  static float distance(const FeaturePrint& a, const FeaturePrint& b);

  // Memory a cached print holds: the shared block and the histogram words.
  std::size_t bytes() const;

 private:
  static constexpr float kDenseStep = 1.0f / 16384;  // 2^-14
  static constexpr int kIndexBits = 10;               // 1024 bins
  static constexpr float kValueStep = 1.0f / 524288;  // 2^-19: values up to 8 in 22 bits

  struct Data {
    std::array<std::int16_t, kDense> dense{};
    int pixels = 0;
    std::vector<std::uint32_t> histogram;  // value level << kIndexBits | bin index
  };
  static float binValue(std::uint32_t word) { return float(word >> kIndexBits) * kValueStep; }
  static int binIndex(std::uint32_t word) { return int(word & ((1u << kIndexBits) - 1)); }

  std::shared_ptr<const Data> data_;
};
