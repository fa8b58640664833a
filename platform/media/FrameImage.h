#pragma once
// Decoded video frames as platform images, without converting the picture: the image
// reads the frame's own planes and keeps a reference to the frame.

#include "platform/image/QXImage.h"
#include "platform/media/Libav.h"

namespace media {

// Planar YUV (8 to 16 bits, little endian) and RGB24 frames are shared as they are;
// any other format is converted for this frame with swscale (to yuv444p, or to rgb24 for
// RGB sources). A null image when the frame has no picture or cannot be converted.
QXImage imageFromFrame(const AVFrame* frame);

}  // namespace media
