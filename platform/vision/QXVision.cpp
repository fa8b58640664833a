#include "platform/vision/QXVision.h"

#include <algorithm>

namespace QXVision {

std::optional<FeaturePrint> getFeaturePrintObservationForImage(const QXImage& image) {
  if (image.isNull()) return std::nullopt;
  QXImage small = image;
  const int longer = std::max(image.width(), image.height());
  if (longer > 32) {
    // Callers pass images of at most 32 pixels a side; a larger one is shrunk to that
    // first, keeping its proportions, rather than refused.
    const int w = std::max(1, image.width() * 32 / longer);
    const int h = std::max(1, image.height() * 32 / longer);
    small = image.resized(w, h);
  }
  const std::vector<std::uint8_t> rgb = small.rgb();
  FeaturePrint print = FeaturePrint::fromRGB(rgb.data(), small.width(), small.height());
  if (print.isEmpty()) return std::nullopt;
  return print;
}

std::optional<float> getDifferenceBetweenTwoFPO(const FeaturePrint& a, const FeaturePrint& b) {
  if (a.isEmpty() || b.isEmpty()) return std::nullopt;
  return FeaturePrint::distance(a, b);
}

}  // namespace QXVision
