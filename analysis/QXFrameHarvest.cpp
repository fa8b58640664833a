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
// Measured frames held to make a neighbour's thumbnail: a pair is judged when the later of
// its two prints is made, a frame or two after the other was measured (several readers may
// interleave).
constexpr std::size_t kRecentFrames = 4;
// Held frames beyond this many windows give way (see hold()).
constexpr std::int64_t kMaxHeldWindows = 3;
// Pixel memory the held frames may take. Deferring pays where making a print costs much
// beside decoding the frame (small pictures: a whole cluster of 360 x 288 frames takes
// 1.5 MB); at 1080p decoding dominates and every held frame keeps a decoder buffer of 3 to
// 8 MB alive. Beyond it a frame is measured at once, as if nothing were deferred.
constexpr std::size_t kHeldBytes = std::size_t(16) << 20;
// Prints made last, by frame. A requested frame's print reaches the cache only when its
// request returns; meanwhile a neighbour decoded by another reader finds it here.
constexpr std::size_t kRecentPrints = 32;
}  // namespace

QXFrameHarvest::QXFrameHarvest(double fps,
                               std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO,
                               std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList,
                               QXSize colorImageSize,
                               std::shared_ptr<PrintGapDistances> gapDistances,
                               std::shared_ptr<FrameTones> tones)
    : fps_(fps),
      precalcFPO_(std::move(precalcFPO)),
      precalcColorList_(std::move(precalcColorList)),
      colorImageSize_(colorImageSize),
      gapDistances_(std::move(gapDistances)),
      tones_(std::move(tones)),
      pictures_(std::make_shared<CandidatePictures>()) {}

void QXFrameHarvest::setNormalizedAnalysisRect(std::optional<QXRect> rect) {
  std::lock_guard lock(settingsMutex_);
  rect_ = rect;
}

void QXFrameHarvest::setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener) {
  std::lock_guard lock(settingsMutex_);
  listener_ = std::move(listener);
}

void QXFrameHarvest::frameDecoded(std::int64_t frameIndex, const QXImage& frame) {
  std::function<void(std::int64_t, const QXImage&)> listener;
  {
    std::lock_guard lock(settingsMutex_);
    listener = listener_;
  }
  if (listener) listener(frameIndex, frame);
  if (!(fps_ > 0)) return;

  const QXFrameRequest* request = QXFrameRequest::current();
  if (deferralWindow_.load() > 0 && request && request->time >= 0) {
    const bool requested = std::llround(request->time * fps_) == frameIndex;
    // The requested frame is measured now and held too: the pair it ends may be judged
    // after the frames before it are measured, and its thumbnail is made then.
    const Hold held = hold(frameIndex, frame, request);
    // Held, or outside the window: a frame the run will not ask for.
    if (!requested && held != Hold::OverBudget) return;
  }
  measure(frameIndex, frame);
}

QXFrameHarvest::Hold QXFrameHarvest::hold(std::int64_t frameIndex, const QXImage& frame,
                                          const QXFrameRequest* request) {
  const std::int64_t window = deferralWindow_.load();
  const std::int64_t target = std::llround(request->time * fps_);
  if (frameIndex < target - window || frameIndex > target + window) return Hold::OutsideWindow;
  const std::size_t bytes = frame.pixelBytes();
  std::lock_guard lock(candidatesMutex_);
  if (const auto it = held_.find(frameIndex); it != held_.end()) {
    heldBytes_ -= it->second.pixelBytes();
    held_.erase(it);
  }
  if (heldBytes_ + bytes > kHeldBytes) return Hold::OverBudget;
  held_.emplace(frameIndex, frame);
  heldBytes_ += bytes;
  // Frames of clusters that ended without letting them go (another worker's, at the border
  // of two stretches) give way, the earliest first.
  while (held_.size() > std::size_t(kMaxHeldWindows * window)) {
    heldBytes_ -= held_.begin()->second.pixelBytes();
    held_.erase(held_.begin());
  }
  return Hold::Held;
}

bool QXFrameHarvest::measureHeld(double time) {
  if (!(fps_ > 0) || !(time >= 0)) return false;
  const std::int64_t frameIndex = std::llround(time * fps_);
  QXImage frame;
  {
    std::lock_guard lock(candidatesMutex_);
    const auto it = held_.find(frameIndex);
    if (it == held_.end()) return false;
    frame = it->second;
  }
  measure(frameIndex, frame);
  return true;
}

void QXFrameHarvest::releaseHeld(std::int64_t first, std::int64_t last) {
  std::vector<QXImage> released;  // freed outside the lock
  std::lock_guard lock(candidatesMutex_);
  for (auto it = held_.lower_bound(first); it != held_.end() && it->first <= last;) {
    heldBytes_ -= it->second.pixelBytes();
    released.push_back(std::move(it->second));
    it = held_.erase(it);
  }
}

QXImage QXFrameHarvest::frameAtHand(std::int64_t frameIndex) const {
  if (const auto it = held_.find(frameIndex); it != held_.end()) return it->second;
  for (const auto& [i, image] : recentFrames_)
    if (i == frameIndex) return image;
  return {};
}

void QXFrameHarvest::measure(std::int64_t frameIndex, const QXImage& frame) {
  std::optional<QXRect> rect;
  {
    std::lock_guard lock(settingsMutex_);
    rect = rect_;
  }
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
  std::optional<FrameTone> tone;
  std::optional<FrameTone>* toneOut = tones_ ? &tone : nullptr;
  if (wantPrint && wantColors && printRect == colorRect) {
    // The sparse runs need both of almost every frame they decode: one pass over it.
    std::tie(print, colors) =
        QXMAFrameFPOAnalysis::makeFPOAndColorList(frame, printRect, colorSize, toneOut);
  } else {
    if (wantPrint) print = QXMAFrameFPOAnalysis::makeFPO(frame, printRect, toneOut);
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
  if (tone) tones_->set(frameIndex, *tone);

  {
    std::lock_guard lock(candidatesMutex_);
    if (recentFrames_.empty() || recentFrames_.back().first != frameIndex)
      recentFrames_.emplace_back(frameIndex, frame);
    if (recentFrames_.size() > kRecentFrames) recentFrames_.pop_front();
    if (madePrint && print) {
      recentPrints_.emplace_back(frameIndex, *print);
      if (recentPrints_.size() > kRecentPrints) recentPrints_.pop_front();
    }
  }

  // Judge the pairs this print completes: with the frame before and the frame after.
  if (!madePrint || !print) return;
  for (const std::int64_t neighbour : {frameIndex - 1, frameIndex + 1}) {
    const std::optional<FeaturePrint> other = madePrintOf(neighbour);
    if (!other) continue;
    const auto d = QXVision::getDifferenceBetweenTwoFPO(*other, *print);
    if (d) noteConsecutivePair(std::min(neighbour, frameIndex), *d);
  }
  // The wider gaps, earlier frame first as the flash test compares them.
  for (std::int64_t gap = PrintGapDistances::kMinGap; gap <= PrintGapDistances::kMaxGap; ++gap) {
    for (const std::int64_t neighbour : {frameIndex - gap, frameIndex + gap}) {
      const std::optional<FeaturePrint> other = madePrintOf(neighbour);
      if (!other) continue;
      const bool earlier = neighbour < frameIndex;
      const auto d = earlier ? QXVision::getDifferenceBetweenTwoFPO(*other, *print)
                             : QXVision::getDifferenceBetweenTwoFPO(*print, *other);
      if (d) gapDistances_->set(std::min(neighbour, frameIndex), std::max(neighbour, frameIndex), *d);
    }
  }
}

std::optional<FeaturePrint> QXFrameHarvest::madePrintOf(std::int64_t frameIndex) const {
  if (frameIndex < 0) return std::nullopt;
  {
    std::lock_guard lock(candidatesMutex_);
    for (const auto& [i, print] : recentPrints_)
      if (i == frameIndex) return print;
  }
  return precalcFPO_->get(QXMAFrameFPOAnalysis::fpoKey(double(frameIndex) / fps_)).value_or(std::nullopt);
}

void QXFrameHarvest::noteConsecutivePair(std::int64_t first, float difference) {
  if (!std::isfinite(difference)) return;
  {
    std::lock_guard lock(candidatesMutex_);
    const double mean = differenceCount_ > 0 ? differenceSum_ / double(differenceCount_) : 0;
    const bool admitted = difference >= kStandOutDifference ||
                          (differenceCount_ >= kPairsBeforeMean && difference >= kAdmitFactor * mean);
    differenceSum_ += difference;
    ++differenceCount_;
    if (!admitted) return;
  }
  if (!pictures_->wouldKeep(difference)) return;  // before paying for the pictures
  QXImage frames[2];
  {
    std::lock_guard lock(candidatesMutex_);
    for (int k = 0; k < 2; ++k)
      if (!pictures_->has(first + k)) frames[k] = frameAtHand(first + k);
  }
  // Shrink outside the lock: other readers' frames need not wait for it.
  for (QXImage& frame : frames)
    if (!frame.isNull()) frame = qxMakeThumbnail(frame, kThumbnailSide);
  pictures_->keep(first, difference, frames[0], frames[1]);
}

void QXFrameHarvest::releaseRecentFrames() {
  std::lock_guard lock(candidatesMutex_);
  recentFrames_.clear();
  recentPrints_.clear();
  held_.clear();
  heldBytes_ = 0;
}

std::optional<QXImage> QXFrameHarvest::thumbnail(std::int64_t frameIndex) const {
  return pictures_->picture(frameIndex);
}

std::size_t QXFrameHarvest::thumbnailCount() const { return pictures_->count(); }
