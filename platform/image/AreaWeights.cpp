/*
 * Builds one axis of exact area-filter weights: each of the n cells over [begin, end) is mapped,
 * in units of 1/n full-resolution pixel, to the run of plane pixels it overlaps, and those
 * overlaps are appended to one shared weights array.
 */
#include "platform/image/AreaWeights.h"

#include <algorithm>

AreaAxis qxAreaAxis(int begin, int end, int step, int planeSize, int n) {
  AreaAxis axis;
  axis.targets = n;
  axis.full = n * step;
  axis.first.resize(n);
  axis.count.resize(n);
  axis.offset.resize(n);
  axis.total.resize(n);
  const std::int64_t length = std::int64_t(end) - begin;
  const std::int64_t pixel = std::int64_t(n) * step;  // one plane pixel in units
  axis.planeBegin = planeSize;
  axis.planeEnd = 0;
  for (int i = 0; i < n; ++i) {
    const std::int64_t lo = std::int64_t(n) * begin + i * length;
    const std::int64_t hi = lo + length;
    int k0 = int(lo / pixel);
    int k1 = int((hi - 1) / pixel);  // last plane pixel the cell reaches
    k0 = std::clamp(k0, 0, planeSize - 1);
    k1 = std::clamp(k1, 0, planeSize - 1);
    axis.first[i] = k0;
    axis.offset[i] = int(axis.weights.size());
    std::uint64_t sum = 0;
    for (int k = k0; k <= k1; ++k) {
      // Overlap of the cell with plane pixel k. For example, with begin 0, end 3, n 2 and step 1,
      // a pixel is 2 units: cell 0 spans [0, 3) and gets 2 and 1, and cell 1 spans [3, 6) and gets
      // 1 and 2.
      const std::int64_t w = std::min(hi, (k + 1) * pixel) - std::max(lo, k * pixel);
      // The overlap is negative when clamping has moved k off the cell, and such pixels weigh 0.
      const auto weight = std::uint32_t(std::max<std::int64_t>(w, 0));
      axis.weights.push_back(weight);
      sum += weight;
    }
    axis.count[i] = k1 - k0 + 1;
    axis.total[i] = sum;
    axis.planeBegin = std::min(axis.planeBegin, k0);
    axis.planeEnd = std::max(axis.planeEnd, k1 + 1);
  }
  return axis;
}
