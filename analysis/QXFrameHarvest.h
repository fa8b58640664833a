#pragma once
// The analysis generator's frame observer. A reader decodes forward past frames on its way
// to a requested one; for every frame it decodes this keeps what the analysis will ask for
// (its feature print, and in the sparse runs its colour list) in the per-frame caches, so a
// later request is a cache hit and no frame is decoded twice in a run. Full frames are not
// cached: only the last few measured ones are held, to make a thumbnail of a neighbour.
//
// The sparse runs measure only some frames of a cluster: its last pair, and every frame only
// when the cluster turns out busy. For them the harvest defers: a frame passed on the way
// to a requested one is held, not measured, until the run either asks for it (measureHeld)
// or lets it go with its cluster (releaseHeld). A frame the run does not measure then costs
// its decoding only, and a busy cluster still decodes nothing twice. The held frames' memory
// is bounded; past it frames are measured as they come.
// With each print it makes it keeps the frame's tone (FrameTones.h) and measures the distances to the prints of the frames two to
// four away that are at hand (PrintGapDistances.h), so that the run may drop prints early.
//
// It also keeps small thumbnails (128 pixels on the longer side, 4:2:0, about 14 KB at
// 16:9) of the two frames of every consecutive pair whose feature-print difference could
// make it a cut candidate (at least kAdmitFactor times the running mean of consecutive
// differences once a few pairs are known, or at least 20), in a store bounded in bytes
// that keeps the most different pairs first (CandidatePictures.h). The cut list shows them.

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

#include "analysis/CandidatePictures.h"
#include "analysis/FrameTones.h"
#include "analysis/PrintGapDistances.h"
#include "analysis/QXFrameRequest.h"
#include "analysis/QXMAFrameFPOAnalysis.h"
#include "platform/image/QXImage.h"
#include "platform/kit/Geometry.h"

class QXFrameHarvest {
 public:
  static constexpr int kThumbnailSide = 128;  // the longer side
  static constexpr std::int64_t kPairsBeforeMean = 5;  // a mean of fewer pairs says little
  // Pairs from twice the running mean up: the candidates of the live threshold from 200 %
  // (on l02, 104 samples of 3002). A thumbnail costs about what a print costs, and below the
  // mean lie most frames (at 0 % every local maximum is a candidate: a third of them), so
  // weaker candidates' pictures come from the cut list's background fetch instead.
  static constexpr float kAdmitFactor = 2.0f;
  static constexpr float kStandOutDifference = 20.0f;

  QXFrameHarvest(double fps, std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO,
                 std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList,
                 QXSize colorImageSize, std::shared_ptr<PrintGapDistances> gapDistances,
                 std::shared_ptr<FrameTones> tones = nullptr);

  void setNormalizedAnalysisRect(std::optional<QXRect> rect);
  // The sparse runs ask for colour lists too; the detailed runs do not.
  void setHarvestColorLists(bool on) { harvestColorLists_.store(on); }
  // Defer the frames passed on the way (the sparse runs): hold those at most `window` frames
  // before the requested one, measure none of them until asked. 0: measure every frame.
  void setDeferralWindow(std::int64_t window) { deferralWindow_.store(window); }
  // Called first for every decoded frame, on the decoding thread (diagnostics and tests).
  void setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener);

  // The generator's observer.
  void frameDecoded(std::int64_t frameIndex, const QXImage& frame);

  // Measures a held frame of that time as if it had just been decoded (for the calling
  // thread's request, if any). false when no frame of that time is held.
  bool measureHeld(double time);
  // Lets go of the held frames first..last (a cluster the run is done with).
  void releaseHeld(std::int64_t first, std::int64_t last);

  // Lets go of the decoded frames it holds for neighbours' thumbnails (after a run).
  void releaseRecentFrames();

  std::optional<QXImage> thumbnail(std::int64_t frameIndex) const;
  std::size_t thumbnailCount() const;
  // The store of the thumbnails, shared with whoever adds pictures fetched later.
  const std::shared_ptr<CandidatePictures>& pictures() const { return pictures_; }

 private:
  // Makes the print (and colour list) of a frame, hands it to the request or the caches and
  // notes the pairs and gaps it completes.
  void measure(std::int64_t frameIndex, const QXImage& frame);
  // Holds a frame for a later measureHeld, unless it lies outside the request's window or
  // the held frames' memory is spent (then it is measured at once).
  enum class Hold { Held, OutsideWindow, OverBudget };
  Hold hold(std::int64_t frameIndex, const QXImage& frame, const QXFrameRequest* request);
  // A decoded frame still at hand: held, or one of the last measured.
  QXImage frameAtHand(std::int64_t frameIndex) const;  // under candidatesMutex_
  void noteConsecutivePair(std::int64_t first, float difference);
  // A print made of the frame: one of the last made, or the cache's.
  std::optional<FeaturePrint> madePrintOf(std::int64_t frameIndex) const;

  const double fps_;
  const std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache> precalcFPO_;
  const std::shared_ptr<QXMAFrameFPOAnalysis::ColorListCache> precalcColorList_;
  const QXSize colorImageSize_;
  const std::shared_ptr<PrintGapDistances> gapDistances_;
  const std::shared_ptr<FrameTones> tones_;  // filled with every print made; may be null
  std::atomic<bool> harvestColorLists_{false};
  std::atomic<std::int64_t> deferralWindow_{0};

  mutable std::mutex settingsMutex_;  // guards rect_ and listener_
  std::optional<QXRect> rect_;
  std::function<void(std::int64_t, const QXImage&)> listener_;

  const std::shared_ptr<CandidatePictures> pictures_;
  mutable std::mutex candidatesMutex_;  // guards everything below
  std::deque<std::pair<std::int64_t, QXImage>> recentFrames_;  // the last few measured frames
  std::map<std::int64_t, QXImage> held_;  // frames passed on the way, not measured yet
  std::size_t heldBytes_ = 0;             // their pixel memory
  std::deque<std::pair<std::int64_t, FeaturePrint>> recentPrints_;  // the last prints made
  double differenceSum_ = 0;
  std::int64_t differenceCount_ = 0;
};
