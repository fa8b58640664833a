#pragma once
// Image and rectangle helpers. Rectangles are in unflipped image coordinates (origin at
// the bottom left, y upwards), in pixels, as the analysis rectangle is given.

#include <optional>
#include <utility>
#include <vector>

#include "platform/image/QXImage.h"
#include "platform/kit/Geometry.h"

namespace QXImageHelper {

// Crops to the rectangle (unflipped, pixels; rounded to whole pixels and clipped).
QXImage crop(const QXImage& image, const QXRect& to);
// Area-averaged resize; absent when the image or the size is empty.
std::optional<QXImage> resizeImage(const QXImage& image, const QXSize& size);
// The image reduced to a grid of size.width x size.height average colours, row by row
// from the top left. Empty for a null image.
std::vector<QXColor> getColorList(const QXImage& image, const QXSize& reduceToSize);
// resizeImage and getColorList of one image from a single pass over its pixels.
std::pair<std::optional<QXImage>, std::vector<QXColor>> resizeImageAndGetColorList(
    const QXImage& image, const QXSize& size, const QXSize& reduceToSize);
// Square root of the mean, over the cells, of the Euclidean RGB distance (0..255 per
// channel) of corresponding cells. Lists of different lengths (or empty): the cells
// present in both; no common cell gives 0.
float getTwoColorListDistance(const std::vector<QXColor>& a, const std::vector<QXColor>& b);

QXRect getRect(const QXImage& image);  // (0, 0, width, height)
double getRatio(const QXImage& image);  // width / height, 0 for an empty image
QXRect getNormalizedTo1Rect(const QXRect& boundsRect, const QXRect& innerRect);
QXRect getDenormalizedRect(const QXRect& boundsRect, const QXRect& normalizedTo1Rect);
QXPoint sumPoints(const QXPoint& a, const QXPoint& b);

}  // namespace QXImageHelper
