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
int columnOf(int k, double spacing, int columns);

}  // namespace GraphColumns
