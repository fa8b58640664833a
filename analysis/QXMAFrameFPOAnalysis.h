#pragma once
// Per-frame sources of one movie: the feature print and the 3 x 2 colour list of a frame,
// each cropped to the analysis rectangle, made once and then served from a memo cache
// ("FPO:" + time, "COLORLIST:" + time).
//
// A value record: copies share the caches and the generator, so a copy handed to another
// thread (a TimeOut block) keeps them alive and sees the same entries.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/QXImage.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/QXPrecalc.h"
#include "platform/media/AVAsset.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"
#include "analysis/FrameTones.h"
#include "platform/vision/FeaturePrint.h"

struct QXMAFrameFPOAnalysis {
  using FPOCache = QXPrecalc<std::optional<FeaturePrint>>;
  using ColorListCache = QXPrecalc<std::vector<QXColor>>;

  std::shared_ptr<ColorListCache> precalcColorList;
  std::shared_ptr<FPOCache> precalcFPO;
  AVAsset asset;
  double duration = 0;
  std::shared_ptr<QXMovieUtilsImageGenerator> generator;
  std::optional<QXRect> normalizedAnalysisRect;  // 0..1 of the frame; absent = whole frame
  QXSize colorImageSize{3, 2};
  // Measures a frame the analysis still holds from an earlier decode (for the calling
  // thread's request) instead of asking the generator; false when none of that time is held.
  std::function<bool(double time)> measureHeldFrame;

  explicit QXMAFrameFPOAnalysis(const std::filesystem::path& url,
                                std::optional<QXRect> normalizedAnalysisRect = std::nullopt);
  // With the generator's options (the analysis reads with skipLoopFilter).
  QXMAFrameFPOAnalysis(const std::filesystem::path& url,
                       std::optional<QXRect> normalizedAnalysisRect,
                       QXMovieUtilsImageGenerator::Options generatorOptions);

  // Decode and compute, no cache. Absent print / empty list when there is no frame image.
  std::optional<FeaturePrint> getFPOFor(double time) const;
  std::vector<QXColor> getColorList(double time) const;
  // Through the caches; concurrent requests for one frame compute it once.
  std::optional<FeaturePrint> getFPOForTime(double time) const;
  std::vector<QXColor> getColorListForTime(double time) const;

  // What getFPOFor and getColorList do with a decoded frame. The print is made from the
  // crop resized to the whole frame's proportions, 32 pixels on the longer side. With tone,
  // also the frame's tone from the same small picture.
  static std::optional<FeaturePrint> makeFPO(const QXImage& frame,
                                             const std::optional<QXRect>& normalizedAnalysisRect,
                                             std::optional<FrameTone>* tone = nullptr);
  static std::vector<QXColor> makeColorList(const QXImage& frame,
                                            const std::optional<QXRect>& normalizedAnalysisRect,
                                            QXSize colorImageSize);
  // Both of the above from one pass over the frame's pixels (the sparse runs need both of
  // every frame they decode).
  static std::pair<std::optional<FeaturePrint>, std::vector<QXColor>> makeFPOAndColorList(
      const QXImage& frame, const std::optional<QXRect>& normalizedAnalysisRect,
      QXSize colorImageSize, std::optional<FrameTone>* tone = nullptr);
  // 1920 x 1080 -> 32 x 18, 1080 x 1920 -> 18 x 32, 100 x 30 -> 32 x 9, 1920 x 40 -> 32 x 4;
  // 0 x 0 for an empty frame.
  static QXSize fpoTargetSize(int frameWidth, int frameHeight);
  static constexpr std::int64_t kMinPrintSide = 4;
  static std::string fpoKey(double time);        // "FPO:" + time
  static std::string colorListKey(double time);  // "COLORLIST:" + time
};
