// Set-up, settings, frame measures and images of QXMovieAnalysis; the runs are in
// QXMovieAnalysisRuns.cpp.

#include "analysis/QXMovieAnalysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <new>

#include "analysis/QXAnalysisLog.h"
#include "analysis/TransitionDetector.h"
#include "platform/image/QXImageHelper.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Text.h"
#include "platform/media/MU.h"
#include "platform/vision/QXVision.h"

namespace {

constexpr float kMissingPrintDifference = 25.0f;

QXMovieUtilsImageGenerator::Options analysisReaderOptions() {
  QXMovieUtilsImageGenerator::Options options;
  options.skipLoopFilter = true;  // the prints need no deblocked picture
  return options;
}

double exactFrameRate(const std::filesystem::path& url) {
  const auto rate = MU::getExactFrameRate(url);
  const double fps = rate ? rate->value() : 0;
  return std::isfinite(fps) && fps > 0 ? fps : 0;
}

std::optional<float> floatFromText(const std::string& text) {
  float value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

QXMovieAnalysis::QXMovieAnalysis(const std::filesystem::path& url,
                                 std::optional<QXTimeRange> range)
    : url(url),
      range(range),
      fpoAnalysis(url, std::nullopt, analysisReaderOptions()),
      fps(exactFrameRate(url)),
      fileName_(url.filename().string()) {
  const double frames = fpoAnalysis.duration * fps;
  frameN = std::isfinite(frames) && frames > 0 ? std::int64_t(frames) : 0;
  deltaframes = std::make_shared<QXMovieAnalysisDeltaframe>(fps, 0, fpoAnalysis.duration);
  for (auto* cache : {&precalcFPODifference, &precalcColorDifference})
    cache->configure([](const float& v) { return numText(v); }, floatFromText, true);

  gapDistances_ = std::make_shared<PrintGapDistances>(frameN);
  tones_ = std::make_shared<FrameTones>(frameN);
  harvest_ = std::make_shared<QXFrameHarvest>(fps, fpoAnalysis.precalcFPO,
                                              fpoAnalysis.precalcColorList,
                                              fpoAnalysis.colorImageSize, gapDistances_, tones_);
  if (const auto info = MU::getVideoInfo(url)) listedFrames_ = info->listedFrames;
  fpoAnalysis.generator->setFrameObserver(
      [harvest = harvest_](std::int64_t index, const QXImage& frame) {
        harvest->frameDecoded(index, frame);
      });
  fpoAnalysis.measureHeldFrame = [harvest = harvest_](double time) {
    return harvest->measureHeld(time);
  };
}

QXMovieAnalysis::~QXMovieAnalysis() {
  manager_.reset();  // waits for the pool run's clusters, which use this object
}

void QXMovieAnalysis::setNormalizedAnalysisRect(std::optional<QXRect> rect) {
  normalizedAnalysisRect_ = rect;
  fpoAnalysis.normalizedAnalysisRect = rect;
  harvest_->setNormalizedAnalysisRect(rect);
}

std::int64_t QXMovieAnalysis::startFrame() const {
  const double f = (range ? range->i : 0) * fps;
  return std::isfinite(f) ? std::int64_t(f) : 0;
}

std::int64_t QXMovieAnalysis::endFrame() const {
  if (!range) return frameN;
  const double f = range->o * fps;
  return std::isfinite(f) ? std::int64_t(f) : 0;
}

void QXMovieAnalysis::abort() { mustAbort.store(true); }

void QXMovieAnalysis::RunFailure::record(std::exception_ptr error) {
  std::lock_guard lock(mutex);
  if (!first) first = std::move(error);
}

std::exception_ptr QXMovieAnalysis::RunFailure::get() {
  std::lock_guard lock(mutex);
  return first;
}

void QXMovieAnalysis::recordRunFailure(std::exception_ptr error) {
  runFailure_->record(std::move(error));
  mustAbort.store(true);  // the other workers stop: the run cannot give a result any more
}

std::exception_ptr QXMovieAnalysis::runFailure() const { return runFailure_->get(); }

bool QXMovieAnalysis::framesUnreadable() const {
  // A reader that meets a frame it cannot decode hands out the last one it could, so a
  // damaged stream may give every pair a print; its decoder's rejections tell it apart.
  const QXMovieUtilsImageGenerator& reader = *fpoAnalysis.generator;
  if (reader.decodeErrors() > reader.framesDecoded()) return true;
  const std::int64_t pairs = pairsMeasured_.load();
  if (pairs == 0) return !anchorRead_.load();
  return pairsWithoutPrint_.load() * 2 > pairs;
}

std::int64_t QXMovieAnalysis::framesRead() const {
  const std::int64_t listed = framesListed();
  const std::int64_t first = std::clamp<std::int64_t>(startFrame(), 0, frameN);
  const std::int64_t end = std::clamp<std::int64_t>(endFrame(), 0, frameN);
  // The stream ran out before the stretch's end: the frames listed after its last frame
  // could not be read. (Frames the run passed over by seeking are not counted as unread.)
  const std::int64_t last = fpoAnalysis.generator->lastFrameBeforeStreamEnd();
  if (last < 0 || last + 1 >= end || end <= first) return listed;
  const std::int64_t readable = std::max<std::int64_t>(last + 1 - first, 0);
  return std::int64_t(__int128(listed) * readable / (end - first));
}

std::int64_t QXMovieAnalysis::framesListed() const {
  if (frameN <= 0) return 0;
  const std::int64_t span = std::clamp<std::int64_t>(endFrame(), 0, frameN) -
                            std::clamp<std::int64_t>(startFrame(), 0, frameN);
  // The file's own frames are spread over the grid as over the movie.
  return std::int64_t((__int128(listedFrames_) * std::max<std::int64_t>(span, 0)) / frameN);
}

void QXMovieAnalysis::setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener) {
  harvest_->setFrameListener(std::move(listener));
}

void QXMovieAnalysis::keepAllGapDistances(const std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache>& prints,
                                           const std::shared_ptr<PrintGapDistances>& gaps,
                                           double fps, std::int64_t frameN) {
  if (!(fps > 0) || prints->size() < 2) return;
  const auto print = [&](std::int64_t f) {
    return prints->get(QXMAFrameFPOAnalysis::fpoKey(double(f) / fps)).value_or(std::nullopt);
  };
  // A window of the last kMaxGap prints, walked once over the frames.
  std::optional<FeaturePrint> window[PrintGapDistances::kMaxGap + 1];
  for (std::int64_t b = 0; b < frameN; ++b) {
    std::optional<FeaturePrint>& current = window[b % (PrintGapDistances::kMaxGap + 1)];
    current = print(b);
    if (!current) continue;
    for (std::int64_t gap = PrintGapDistances::kMinGap; gap <= PrintGapDistances::kMaxGap; ++gap) {
      const std::int64_t a = b - gap;
      if (a < 0 || gaps->get(a, b)) continue;
      const std::optional<FeaturePrint>& earlier = window[a % (PrintGapDistances::kMaxGap + 1)];
      if (!earlier) continue;
      if (const auto d = QXVision::getDifferenceBetweenTwoFPO(*earlier, *current)) gaps->set(a, b, *d);
    }
  }
}

std::optional<float> QXMovieAnalysis::printDistance(std::int64_t a, std::int64_t b) const {
  if (a < 0 || b < 0 || a >= frameN || b >= frameN) return std::nullopt;
  if (PrintGapDistances::covers(a, b))
    if (std::optional<float> kept = gapDistances_->get(a, b)) return kept;
  const auto print = [&](std::int64_t f) {
    return fpoAnalysis.precalcFPO->get(QXMAFrameFPOAnalysis::fpoKey(getTimeForFrame(f)))
        .value_or(std::nullopt);
  };
  const std::optional<FeaturePrint> pa = print(a), pb = print(b);
  if (!pa || !pb) return std::nullopt;
  return QXVision::getDifferenceBetweenTwoFPO(*pa, *pb);
}

void QXMovieAnalysis::keepGapDistancesOf(std::int64_t frame) {
  const auto print = [&](std::int64_t f) -> std::optional<FeaturePrint> {
    if (f < 0 || f >= frameN) return std::nullopt;
    return fpoAnalysis.precalcFPO->get(QXMAFrameFPOAnalysis::fpoKey(getTimeForFrame(f)))
        .value_or(std::nullopt);
  };
  std::optional<FeaturePrint> own;
  for (std::int64_t gap = PrintGapDistances::kMinGap; gap <= PrintGapDistances::kMaxGap; ++gap) {
    for (const std::int64_t other : {frame - gap, frame + gap}) {
      const std::int64_t a = std::min(frame, other), b = std::max(frame, other);
      if (a < 0 || b >= frameN || gapDistances_->get(a, b)) continue;
      const std::optional<FeaturePrint> theirs = print(other);
      if (!theirs) continue;
      if (!own) own = print(frame);
      if (!own) return;
      const auto d = other < frame ? QXVision::getDifferenceBetweenTwoFPO(*theirs, *own)
                                   : QXVision::getDifferenceBetweenTwoFPO(*own, *theirs);
      if (d) gapDistances_->set(a, b, *d);
    }
  }
}

void QXMovieAnalysis::dropPrint(std::int64_t frame) {
  if (keepFrameCaches) return;
  keepGapDistancesOf(frame);
  fpoAnalysis.precalcFPO->erase(QXMAFrameFPOAnalysis::fpoKey(getTimeForFrame(frame)));
}

void QXMovieAnalysis::dropFrameCaches() {
  if (keepFrameCaches) return;
  keepAllGapDistances(fpoAnalysis.precalcFPO, gapDistances_, fps, frameN);
  fpoAnalysis.precalcFPO->clear();
  fpoAnalysis.precalcColorList->clear();
  fpoAnalysis.generator->closeIdleReaders();
  harvest_->releaseRecentFrames();
}

// ---- measures

double QXMovieAnalysis::getTimeForFrame(std::int64_t frame) const {
  return fps > 0 ? double(frame) / fps : 0;
}

float QXMovieAnalysis::getDeltaFPO(double time1, double time2) {
  const std::string key =
      "QXMA_deltaFPO_" + fileName_ + "_" + numText(time1) + "-" + numText(time2);
  return precalcFPODifference.getOrCompute(key, [&] {
    // Fetched on this thread: the readers of the generator follow the thread that asks, so
    // that each worker of a multithread run keeps decoding its own part of the movie forward.
    std::optional<FeaturePrint> fpo1, fpo2;
    try {
      fpo1 = fpoAnalysis.getFPOForTime(time1);
      fpo2 = fpoAnalysis.getFPOForTime(time2);
    } catch (const std::bad_alloc&) {
      throw;  // not a damaged frame: the run cannot go on
    } catch (const std::exception& e) {
      qxLog(std::string("getDeltaFPO: ") + e.what());  // counts as a missing print
      fpo1.reset();
    }
    pairsMeasured_.fetch_add(1);
    const auto d = fpo1 && fpo2 ? QXVision::getDifferenceBetweenTwoFPO(*fpo1, *fpo2) : std::nullopt;
    if (!d) pairsWithoutPrint_.fetch_add(1);
    return d ? *d : kMissingPrintDifference;
  });
}

float QXMovieAnalysis::getDeltaFPOIdx(std::int64_t frame1, std::int64_t frame2) {
  return getDeltaFPO(getTimeForFrame(frame1), getTimeForFrame(frame2));
}

float QXMovieAnalysis::getDeltaFPOWithPrevious(std::int64_t frame) {
  return getDeltaFPO(getTimeForFrame(frame), getTimeForFrame(frame - 1));
}

float QXMovieAnalysis::getDeltaColorIdx(std::int64_t frame1, std::int64_t frame2) {
  const std::string key = "QXMA_deltaColorIdx_" + fileName_ + "_" + std::to_string(frame1) + "-" +
                          std::to_string(frame2);
  return precalcColorDifference.getOrCompute(key, [&] {
    return QXImageHelper::getTwoColorListDistance(
        fpoAnalysis.getColorListForTime(getTimeForFrame(frame1)),
        fpoAnalysis.getColorListForTime(getTimeForFrame(frame2)));
  });
}

float QXMovieAnalysis::getDeltaColorWithPrevious(std::int64_t frame) {
  return getDeltaColorIdx(frame - 1, frame);
}

float QXMovieAnalysis::getDeltaColor(double time1, double time2) {
  const std::string key =
      "QXMA_deltaColor_" + fileName_ + "_" + numText(time1) + "-" + numText(time2);
  return precalcColorDifference.getOrCompute(key, [&] {
    return QXImageHelper::getTwoColorListDistance(fpoAnalysis.getColorListForTime(time1),
                                                  fpoAnalysis.getColorListForTime(time2));
  });
}

// ---- images

std::int64_t QXMovieAnalysis::frameIndexForTime(double time) const {
  const double f = time * fps;
  return std::isfinite(f) ? std::int64_t(std::llround(f)) : -1;
}

std::optional<QXImage> QXMovieAnalysis::candidateImage(double time) const {
  if (!(fps > 0)) return std::nullopt;
  return harvest_->thumbnail(frameIndexForTime(time));
}

void QXMovieAnalysis::setFrameImageSource(const std::filesystem::path& source) {
  std::lock_guard lock(viewerMutex_);
  frameImageSource_ = source;
  if (viewer_) frameImageDecodes_ += viewer_->framesDecoded();
  viewer_.reset();
}

std::optional<QXImage> QXMovieAnalysis::frameImage(double time) {
  if (auto thumbnail = candidateImage(time)) return thumbnail;
  std::shared_ptr<QXMovieUtilsImageGenerator> viewer;
  {
    std::lock_guard lock(viewerMutex_);
    if (!viewer_) {
      const AVAsset asset =
          frameImageSource_ ? AVAsset::assetWithURL(*frameImageSource_) : fpoAnalysis.asset;
      // One reader: the cut list's background fetch asks from one thread, and a reader
      // more would hold another decoder's frames (tens of MB at 1080p).
      QXMovieUtilsImageGenerator::Options options;
      options.maxReaders = 1;
      viewer_ = std::make_shared<QXMovieUtilsImageGenerator>(
          asset, fpoAnalysis.generator->videoStartTime(), options);
    }
    viewer = viewer_;
  }
  return viewer->image(time);
}

std::uint64_t QXMovieAnalysis::frameImageDecodes() const {
  std::lock_guard lock(viewerMutex_);
  return frameImageDecodes_ + (viewer_ ? viewer_->framesDecoded() : 0);
}

void QXMovieAnalysis::keepCandidatePictures(std::int64_t first, float difference,
                                            const QXImage& before, const QXImage& after) {
  harvest_->pictures()->keep(first, difference, before, after);
}

std::size_t QXMovieAnalysis::candidatePictureBytes() const { return harvest_->pictures()->bytes(); }

std::size_t QXMovieAnalysis::candidatePictureCount() const { return harvest_->pictures()->count(); }

void QXMovieAnalysis::findTransitions() {
  const std::int64_t first = range ? startFrame() : 0;
  const std::int64_t last = range ? std::min(endFrame(), frameN) - 1 : frameN - 1;
  std::vector<TransitionSpan> found = TransitionDetector::find(*tones_, fps, first, last);
  std::lock_guard lock(transitionsMutex_);
  transitions_ = std::move(found);
}

std::vector<TransitionSpan> QXMovieAnalysis::transitions() const {
  std::lock_guard lock(transitionsMutex_);
  return transitions_;
}

void QXMovieAnalysis::setTransitions(std::vector<TransitionSpan> spans) {
  std::lock_guard lock(transitionsMutex_);
  transitions_ = std::move(spans);
}
