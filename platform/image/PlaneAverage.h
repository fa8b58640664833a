#pragma once
// The area filter over one plane of a picture: the coverage-weighted mean of the plane's
// samples under each target cell, computed in two passes (rows of a cell summed into a
// row buffer, then the buffer reduced across) with exact integer weights.

#include <cstdint>

#include "platform/image/AreaWeights.h"

// Averages of the plane at data (rows linesize bytes apart, samples of bytesPerSample
// bytes, 1 or 2, little endian, `channels` interleaved samples per pixel) over the
// cells of xs (columns) and ys (rows), in sample units. out receives
// ys.targets * xs.targets * channels values, row by row from the top, channels interleaved.
void qxAveragePlane(const std::uint8_t* data, int linesize, int bytesPerSample, int channels,
                    const AreaAxis& xs, const AreaAxis& ys, float* out);
