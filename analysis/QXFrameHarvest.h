#pragma once
// The analysis generator's frame observer. A reader decodes forward past frames on its way
// to a requested one; for every frame it decodes this keeps what the analysis will ask for
// (its feature print, and in the sparse runs its colour list) in the per-frame caches, so a
// later request is a cache hit and no frame is decoded twice in a run. Full frames are not
// cached: only the last few decoded ones are held, to make a thumbnail of a neighbour.
//
// It also keeps small thumbnails (128 pixels on the longer side, 4:2:0) of the frames whose
// feature-print difference to a neighbour stands out (above 2.5 times the running mean of
// consecutive differences once a few pairs are known, or at least 20): the cut candidates,
// whose images the cut list asks for. At most kMaxThumbnails (about 14 KB each at 16:9).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "analysis/QXMAFrameFPOAnalysis.h"
#include "platform/image/QXImage.h"
#include "platform/kit/Geometry.h"

class QXFrameHarvest {
 public:
  static constexpr std::size_t kMaxThumbnails = 1000;
  static constexpr int kThumbnailSide = 128;  // the longer side
  static constexpr std::int64_t kPairsBeforeMean = 5;  // a mean of fewer pairs says little
  static constexpr float kStandOutFactor = 2.5f;  // covers every sample from 2.5 up on l02
  static constexpr float kStandOutDifference = 20.0f;

  QXFrameHarvest(double fps, std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO,
                 std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList,
                 QXSize colorImageSize);

  void setNormalizedAnalysisRect(std::optional<QXRect> rect);
  // The sparse runs ask for colour lists too; the detailed runs do not.
  void setHarvestColorLists(bool on) { harvestColorLists_.store(on); }
  // Called first for every decoded frame, on the decoding thread (diagnostics and tests).
  void setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener);

  // The generator's observer.
  void frameDecoded(std::int64_t frameIndex, const QXImage& frame);

  std::optional<QXImage> thumbnail(std::int64_t frameIndex) const;
  std::size_t thumbnailCount() const;

 private:
  void noteConsecutivePair(std::int64_t first, float difference);

  const double fps_;
  const std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO_;
  const std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList_;
  const QXSize colorImageSize_;
  std::atomic<bool> harvestColorLists_{false};

  mutable std::mutex settingsMutex_;  // guards rect_ and listener_
  std::optional<QXRect> rect_;
  std::function<void(std::int64_t, const QXImage&)> listener_;

  mutable std::mutex candidatesMutex_;  // guards everything below
  std::deque<std::pair<std::int64_t, QXImage>> recentFrames_;  // the last few decoded frames
  std::map<std::int64_t, QXImage> thumbnails_;
  double differenceSum_ = 0;
  std::int64_t differenceCount_ = 0;
};
