#pragma once
// Where a picture lies in a view, and how a rectangle on the shown (upright) picture maps
// back to the stored one. Plain arithmetic in unflipped coordinates (origin bottom-left).

#include "platform/kit/Geometry.h"

namespace PictureGeometry {

// Width over height of the picture as shown: the stored ratio, inverted when a rotation of
// 90 or 270 degrees turns it upright. 0 for an empty picture.
double displayRatio(int storedWidth, int storedHeight, int rotation);

// The picture of that ratio fitted into width x height with its aspect kept, centred.
QXRect fit(double width, double height, double ratio);

// A rectangle in 0..1 coordinates of the shown picture mapped to 0..1 coordinates of the
// stored picture, which is shown turned clockwise by rotation degrees (0, 90, 180, 270).
QXRect displayToStored(const QXRect& normalized, int rotation);

}  // namespace PictureGeometry
