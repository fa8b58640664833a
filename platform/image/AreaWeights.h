#pragma once
// Exact weights of an area filter along one axis. A region [begin, end) of a picture,
// given in full-resolution pixels, is split into n equal target cells; a plane whose
// pixels each cover `step` full-resolution pixels (1 for luma and RGB, 2 for subsampled
// chroma) contributes to each cell with the length of the overlap. All lengths are
// counted in units of 1/n full-resolution pixel, so every weight is an exact integer:
// a plane pixel that lies wholly inside a cell weighs n * step, and the weights of one
// cell add up to end - begin (less where the region leaves the plane).

#include <cstdint>
#include <vector>

struct AreaAxis {
  int targets = 0;       // n
  int full = 0;          // weight of a plane pixel lying wholly inside a cell (n * step)
  int planeBegin = 0;    // first plane pixel any cell touches
  int planeEnd = 0;      // one past the last
  // Cell i covers plane pixels first[i] .. first[i] + count[i] - 1, whose weights are
  // weights[offset[i] ..]; total[i] is their sum.
  std::vector<int> first, count, offset;
  std::vector<std::uint32_t> weights;
  std::vector<std::uint64_t> total;
};

// Weights for n cells over [begin, end) (full-resolution pixels) on a plane of planeSize
// pixels of `step` full-resolution pixels each. n must be at least 1 and end > begin.
AreaAxis qxAreaAxis(int begin, int end, int step, int planeSize, int n);
