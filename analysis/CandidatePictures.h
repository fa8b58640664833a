#pragma once
// The small pictures of cut candidates, kept for the whole life of an analysis so that the
// cut list shows a candidate's two frames (the one before the change and the one after)
// without decoding, whatever threshold it is built for.
//
// A picture belongs to the pairs of consecutive frames it shows: the pair (f - 1, f) holds
// the pictures of f - 1 and f, ranked by the pair's difference. The store is bounded in
// bytes: when a pair would not fit, the pairs that differ least make way for it, so the
// candidates a higher threshold keeps are the last to lose their pictures. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/image/QXImage.h"

class CandidatePictures {
 public:
  // 64 MiB: about 4,600 pictures of 128 x 72 (13.8 KB each in 4:2:0), the two pictures of
  // 2,300 candidates. A two-hour feature cut at the usual four to six seconds a shot has
  // 1,200 to 1,800 cuts; its weaker candidates and a trailer-paced film's tail come from
  // the background fetch of the cut list instead.
  static constexpr std::size_t kBudgetBytes = std::size_t(64) << 20;

  explicit CandidatePictures(std::size_t budgetBytes = kBudgetBytes);

  // Whether a pair of this difference would be kept now: a cheap test before its pictures
  // are made.
  bool wouldKeep(float difference) const;
  bool has(std::int64_t frame) const;
  // Keeps the pair (first, first + 1), ranked by difference, with the pictures of its two
  // frames (a null image for a frame whose picture is held already or cannot be made), then
  // lets the weakest pairs go until the store fits its budget. A pair kept already only
  // gains the pictures it lacked.
  void keep(std::int64_t first, float difference, const QXImage& before, const QXImage& after);

  std::optional<QXImage> picture(std::int64_t frame) const;
  std::size_t count() const;  // pictures held
  std::size_t bytes() const;  // their pixel data
  std::size_t budget() const { return budget_; }

  // The bytes a picture holds (its 8-bit planes).
  static std::size_t bytesOf(const QXImage& image);

 private:
  struct Held {
    QXImage image;
    int pairs = 0;  // kept pairs that show it
  };
  struct Pair {
    float difference = 0;
    bool holds[2] = {false, false};  // whether it holds a reference on first, first + 1
  };
  // Takes a reference on the frame's picture, storing image when there is none; false when
  // there is none and image is null.
  bool hold(std::int64_t frame, const QXImage& image);
  void release(std::int64_t frame);

  const std::size_t budget_;
  mutable std::mutex mutex_;  // guards everything below
  std::map<std::int64_t, Held> pictures_;
  std::map<std::int64_t, Pair> pairs_;              // by first frame
  std::set<std::pair<float, std::int64_t>> ranked_;  // (difference, first), weakest first
  std::size_t bytes_ = 0;
};
