#include "analysis/QXMAFrameFPOAnalysis.h"

#include "analysis/QXAnalysisLog.h"
#include "analysis/QXFrameRequest.h"
#include "platform/image/QXImageHelper.h"
#include "platform/kit/Text.h"
#include "platform/vision/QXVision.h"

namespace {

std::string rectText(const QXRect& r) {
  return "(" + numText(r.minX()) + ", " + numText(r.minY()) + ", " + numText(r.width()) + ", " +
         numText(r.height()) + ")";
}

QXRect cropArea(const QXImage& frame, const QXRect& normalized) {
  return QXImageHelper::getDenormalizedRect(QXImageHelper::getRect(frame), normalized);
}

std::optional<FrameTone> toneOf(const QXImage& small) {
  if (small.isNull()) return std::nullopt;
  const std::vector<std::uint8_t> rgb = small.rgb();
  return FrameTone::fromRGB(rgb.data(), small.width(), small.height());
}

}  // namespace

QXMAFrameFPOAnalysis::QXMAFrameFPOAnalysis(const std::filesystem::path& url,
                                           std::optional<QXRect> normalizedAnalysisRect)
    : QXMAFrameFPOAnalysis(url, normalizedAnalysisRect, QXMovieUtilsImageGenerator::Options{}) {}

QXMAFrameFPOAnalysis::QXMAFrameFPOAnalysis(const std::filesystem::path& url,
                                           std::optional<QXRect> normalizedAnalysisRect,
                                           QXMovieUtilsImageGenerator::Options generatorOptions)
    : precalcColorList(std::make_shared<ColorListCache>()),
      precalcFPO(std::make_shared<FPOCache>()),
      asset(AVAsset::assetWithURL(url)),
      duration(MU::getVideoDuration(url)),
      generator(std::make_shared<QXMovieUtilsImageGenerator>(asset, MU::getVideoStartTime(url),
                                                             generatorOptions)),
      normalizedAnalysisRect(normalizedAnalysisRect) {}

QXSize QXMAFrameFPOAnalysis::fpoTargetSize(int frameWidth, int frameHeight) {
  const int m = std::max(frameWidth, frameHeight);
  if (frameWidth <= 0 || frameHeight <= 0) return {0, 0};
  // From the whole frame: the crop is stretched to the frame's proportions. A very wide or
  // tall picture (a banner 1920 x 40, a strip 4097 x 3) keeps kMinPrintSide pixels on its
  // short side, stretched, instead of none.
  const double w = double(frameWidth) * 32 / m;
  const double h = double(frameHeight) * 32 / m;
  return {double(std::max<std::int64_t>(std::int64_t(w), kMinPrintSide)),
          double(std::max<std::int64_t>(std::int64_t(h), kMinPrintSide))};
}

std::optional<FeaturePrint> QXMAFrameFPOAnalysis::makeFPO(
    const QXImage& frame, const std::optional<QXRect>& normalizedAnalysisRect,
    std::optional<FrameTone>* tone) {
  if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
  const QXImage working =
      normalizedAnalysisRect ? QXImageHelper::crop(frame, cropArea(frame, *normalizedAnalysisRect))
                             : frame;
  const std::optional<QXImage> resized =
      QXImageHelper::resizeImage(working, fpoTargetSize(frame.width(), frame.height()));
  if (!resized) return std::nullopt;
  if (tone) *tone = toneOf(*resized);
  return QXVision::getFeaturePrintObservationForImage(*resized);
}

std::vector<QXColor> QXMAFrameFPOAnalysis::makeColorList(
    const QXImage& frame, const std::optional<QXRect>& normalizedAnalysisRect,
    QXSize colorImageSize) {
  if (!normalizedAnalysisRect) return QXImageHelper::getColorList(frame, colorImageSize);
  const QXRect area = cropArea(frame, *normalizedAnalysisRect);
  if (qxLogEnabled()) qxLog("crop " + rectText(area));
  const QXImage working = QXImageHelper::crop(frame, area);
  qxLog("crop done");
  return QXImageHelper::getColorList(working, colorImageSize);
}

std::pair<std::optional<FeaturePrint>, std::vector<QXColor>>
QXMAFrameFPOAnalysis::makeFPOAndColorList(const QXImage& frame,
                                          const std::optional<QXRect>& normalizedAnalysisRect,
                                          QXSize colorImageSize,
                                          std::optional<FrameTone>* tone) {
  if (frame.width() <= 0 || frame.height() <= 0) return {};
  QXImage working = frame;
  if (normalizedAnalysisRect) {
    const QXRect area = cropArea(frame, *normalizedAnalysisRect);
    if (qxLogEnabled()) qxLog("crop " + rectText(area));
    working = QXImageHelper::crop(frame, area);
    qxLog("crop done");
  }
  auto [small, colors] = QXImageHelper::resizeImageAndGetColorList(
      working, fpoTargetSize(frame.width(), frame.height()), colorImageSize);
  std::optional<FeaturePrint> print;
  if (small) print = QXVision::getFeaturePrintObservationForImage(*small);
  if (small && tone) *tone = toneOf(*small);
  return {std::move(print), std::move(colors)};
}

std::string QXMAFrameFPOAnalysis::fpoKey(double time) { return "FPO:" + numText(time); }

std::string QXMAFrameFPOAnalysis::colorListKey(double time) {
  return "COLORLIST:" + numText(time);
}

std::optional<FeaturePrint> QXMAFrameFPOAnalysis::getFPOFor(double time) const {
  if (qxLogEnabled()) qxLog("getFPOFor (time: " + numText(time) + ")");
  // The frame observer, meeting this frame on the way, makes the print and hands it back.
  QXFrameRequest request;
  request.key = fpoKey(time);
  request.time = time;
  request.normalizedAnalysisRect = normalizedAnalysisRect;
  std::optional<QXImage> image;
  {
    QXFrameRequest::Scope scope(request);
    if (measureHeldFrame && measureHeldFrame(time) && request.delivered) return request.fpo;
    image = generator->image(time);
  }
  if (!image) {
    qxLog("RETURN NIL");
    return std::nullopt;
  }
  if (request.delivered) return request.fpo;
  return makeFPO(*image, normalizedAnalysisRect);
}

std::vector<QXColor> QXMAFrameFPOAnalysis::getColorList(double time) const {
  if (qxLogEnabled()) qxLog("getColorList (" + numText(time) + ")");
  QXFrameRequest request;
  request.key = colorListKey(time);
  request.time = time;
  request.normalizedAnalysisRect = normalizedAnalysisRect;
  request.colorImageSize = colorImageSize;
  std::optional<QXImage> image;
  {
    QXFrameRequest::Scope scope(request);
    if (measureHeldFrame && measureHeldFrame(time) && request.delivered)
      return std::move(request.colorList);
    image = generator->image(time);
  }
  if (!image) {
    qxLog("RETURN []");
    return {};
  }
  std::vector<QXColor> colors = request.delivered
                                    ? std::move(request.colorList)
                                    : makeColorList(*image, normalizedAnalysisRect, colorImageSize);
  qxLog("getColorList DONE");
  return colors;
}

std::optional<FeaturePrint> QXMAFrameFPOAnalysis::getFPOForTime(double time) const {
  if (qxLogEnabled()) qxLog("getFPOForTime (" + numText(time) + ")");
  return precalcFPO->getOrCompute(fpoKey(time), [&] { return getFPOFor(time); });
}

std::vector<QXColor> QXMAFrameFPOAnalysis::getColorListForTime(double time) const {
  if (qxLogEnabled()) qxLog("getColorListForTime (" + numText(time) + ")");
  return precalcColorList->getOrCompute(colorListKey(time), [&] { return getColorList(time); });
}
