#pragma once
// The feature print (FP2) of a small image and the distance of two prints.

#include <memory>
#include <optional>

#include "platform/image/QXImage.h"
#include "platform/vision/FeaturePrint.h"

namespace QXVision {
// From an RGB image whose longer side is at most 32 pixels (the caller crops and
// resizes); absent for an empty image.
std::optional<FeaturePrint> getFeaturePrintObservationForImage(const QXImage& image);
// The print distance (FeaturePrint::distance); absent when they cannot be compared.
std::optional<float> getDifferenceBetweenTwoFPO(const FeaturePrint& a, const FeaturePrint& b);
}  // namespace QXVision
