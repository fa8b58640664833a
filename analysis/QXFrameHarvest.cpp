#include "analysis/QXFrameHarvest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/QXAnalysisLog.h"
#include "analysis/QXFrameRequest.h"
#include "analysis/QXThumbnail.h"
#include "platform/kit/Text.h"
#include "platform/vision/QXVision.h"

namespace {
// Decoded frames held to make a neighbour's thumbnail: a pair is judged when the later of
// its two prints is made, a frame or two after the other was decoded (several readers may
// interleave).
constexpr std::size_t kRecentFrames = 4;
}  // namespace

QXFrameHarvest::QXFrameHarvest(double fps,
                               std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO,
                               std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList,
                               QXSize colorImageSize)
    : fps_(fps),
      precalcFPO_(std::move(precalcFPO)),
      precalcColorList_(std::move(precalcColorList)),
      colorImageSize_(colorImageSize) {}

void QXFrameHarvest::setNormalizedAnalysisRect(std::optional<QXRect> rect) {
  std::lock_guard lock(settingsMutex_);
  rect_ = rect;
}

void QXFrameHarvest::setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener) {
  std::lock_guard lock(settingsMutex_);
  listener_ = std::move(listener);
}

void QXFrameHarvest::frameDecoded(std::int64_t frameIndex, const QXImage& frame) {
  std::optional<QXRect> rect;
  std::function<void(std::int64_t, const QXImage&)> listener;
  {
    std::lock_guard lock(settingsMutex_);
    rect = rect_;
    listener = listener_;
  }
  if (listener) listener(frameIndex, frame);
  if (!(fps_ > 0)) return;

  const double time = double(frameIndex) / fps_;
  QXFrameRequest* request = QXFrameRequest::current();

  // The print and the colour list. The requested frame's entry is being computed by this
  // very thread: hand the result back to it. Otherwise fill an entry unless it is there
  // already; never wait here (another thread may be decoding the frame for its own
  // request).
  const std::string fpoKey = QXMAFrameFPOAnalysis::fpoKey(time);
  const bool printRequested = request && request->key == fpoKey;
  const bool wantPrint = printRequested || !precalcFPO_->contains(fpoKey);
  const std::optional<QXRect> printRect = printRequested ? request->normalizedAnalysisRect : rect;

  std::string colorKey;
  bool colorsRequested = false, wantColors = false;
  std::optional<QXRect> colorRect = rect;
  QXSize colorSize = colorImageSize_;
  if (harvestColorLists_.load()) {
    colorKey = QXMAFrameFPOAnalysis::colorListKey(time);
    colorsRequested = request && request->key == colorKey;
    wantColors = colorsRequested || !precalcColorList_->contains(colorKey);
    if (colorsRequested) {
      colorRect = request->normalizedAnalysisRect;
      colorSize = request->colorImageSize;
    }
  }

  std::optional<FeaturePrint> print;
  std::vector<QXColor> colors;
  if (wantPrint && wantColors && printRect == colorRect) {
    // The sparse runs need both of almost every frame they decode: one pass over it.
    std::tie(print, colors) =
        QXMAFrameFPOAnalysis::makeFPOAndColorList(frame, printRect, colorSize);
  } else {
    if (wantPrint) print = QXMAFrameFPOAnalysis::makeFPO(frame, printRect);
    if (wantColors) colors = QXMAFrameFPOAnalysis::makeColorList(frame, colorRect, colorSize);
  }

  if (printRequested) {
    request->fpo = print;
    request->delivered = true;
  } else if (wantPrint) {
    if (qxLogEnabled()) qxLog("getFPOFor (time: " + numText(time) + ")");
    precalcFPO_->set(fpoKey, print);
  }
  if (colorsRequested) {
    request->colorList = std::move(colors);
    request->delivered = true;
  } else if (wantColors) {
    if (qxLogEnabled()) qxLog("getColorList (" + numText(time) + ")");
    precalcColorList_->set(colorKey, std::move(colors));
  }
  const bool madePrint = wantPrint;

  {
    std::lock_guard lock(candidatesMutex_);
    recentFrames_.emplace_back(frameIndex, frame);
    if (recentFrames_.size() > kRecentFrames) recentFrames_.pop_front();
  }

  // Judge the pairs this print completes: with the frame before and the frame after.
  if (!madePrint || !print) return;
  for (const std::int64_t neighbour : {frameIndex - 1, frameIndex + 1}) {
    if (neighbour < 0) continue;
    const auto other = precalcFPO_->get(QXMAFrameFPOAnalysis::fpoKey(double(neighbour) / fps_));
    if (!other || !*other) continue;
    const auto d = QXVision::getDifferenceBetweenTwoFPO(**other, *print);
    if (d) noteConsecutivePair(std::min(neighbour, frameIndex), *d);
  }
}

void QXFrameHarvest::noteConsecutivePair(std::int64_t first, float difference) {
  if (!std::isfinite(difference)) return;
  std::vector<std::pair<std::int64_t, QXImage>> toKeep;
  {
    std::lock_guard lock(candidatesMutex_);
    const double mean = differenceCount_ > 0 ? differenceSum_ / double(differenceCount_) : 0;
    const bool standsOut = difference >= kStandOutDifference ||
                           (differenceCount_ >= kPairsBeforeMean &&
                            difference > kStandOutFactor * mean);
    differenceSum_ += difference;
    ++differenceCount_;
    if (!standsOut) return;
    for (const std::int64_t index : {first, first + 1}) {
      if (thumbnails_.count(index) || thumbnails_.size() + toKeep.size() >= kMaxThumbnails)
        continue;
      for (const auto& [i, image] : recentFrames_) {
        if (i == index) toKeep.emplace_back(i, image);
      }
    }
  }
  // Shrink outside the lock: other readers' frames need not wait for it.
  for (auto& [index, image] : toKeep) image = qxMakeThumbnail(image, kThumbnailSide);
  std::lock_guard lock(candidatesMutex_);
  for (auto& [index, thumb] : toKeep) {
    if (!thumb.isNull() && thumbnails_.size() < kMaxThumbnails) thumbnails_.emplace(index, thumb);
  }
}

std::optional<QXImage> QXFrameHarvest::thumbnail(std::int64_t frameIndex) const {
  std::lock_guard lock(candidatesMutex_);
  auto it = thumbnails_.find(frameIndex);
  if (it == thumbnails_.end()) return std::nullopt;
  return it->second;
}

std::size_t QXFrameHarvest::thumbnailCount() const {
  std::lock_guard lock(candidatesMutex_);
  return thumbnails_.size();
}
