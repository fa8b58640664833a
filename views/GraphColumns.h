#pragma once
// Drawing a long series in a narrow graph: where samples outnumber the pixel columns, one
// value per column is drawn, the largest of the samples that fall into it, so that a
// single-frame spike (a cut) stays visible and the work follows the width, not the length.

#include <vector>

namespace GraphColumns {

struct Peak {
  int k = -1;  // position of the sample among those given; -1 for a column without samples
  float value = 0;
};

// Samples k = 0 .. count-1 lie at x = k * spacing pixels from the left edge. For each of the
// `columns` columns, the largest sample with x inside it (the first of equal ones); x past
// the last column counts to the last. A NaN sample loses to any number.
std::vector<Peak> peaks(const float* values, int count, double spacing, int columns);

// The column of sample k in that layout.
inline int columnOf(int k, double spacing, int columns) {
  const double x = double(k) * spacing;
  if (!(x > 0)) return 0;
  if (x >= double(columns - 1)) return columns > 0 ? columns - 1 : 0;
  return int(x);
}

// A filled outline through samples k = 0 .. count-1 at (k * step, values[k] * yScale), drawn
// as one span per column: for each of `columns` columns of columnWidth from x 0, the highest
// y the line between the samples reaches inside it (0 where it does not pass). A single
// sample is a flat line from 0 to step. One pass over the samples and the columns, nothing
// allocated per sample: a scanline fill of a polygon with a spike per column costs many
// times more.
std::vector<double> outlineTops(const float* values, int count, double step, double yScale,
                                double columnWidth, int columns);

}  // namespace GraphColumns
