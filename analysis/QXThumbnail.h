#pragma once
// Small images of candidate frames, kept for the whole analysis: stored as 8-bit 4:2:0
// planes (1.5 bytes a pixel, half of RGB), converted to RGB only when read.

#include "platform/image/QXImage.h"

// The frame area-averaged to longerSide pixels on its longer side (never enlarged), in
// compact form; a null image for a null frame.
QXImage qxMakeThumbnail(const QXImage& frame, int longerSide);
