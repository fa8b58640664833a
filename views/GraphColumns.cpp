#include "views/GraphColumns.h"

#include <algorithm>
#include <cmath>

namespace GraphColumns {

int columnOf(int k, double spacing, int columns) {
  const double x = double(k) * spacing;
  if (!(x > 0)) return 0;
  if (x >= double(columns - 1)) return std::max(columns - 1, 0);
  return int(x);
}

std::vector<Peak> peaks(const float* values, int count, double spacing, int columns) {
  std::vector<Peak> result(std::size_t(std::max(columns, 0)));
  if (result.empty()) return result;
  for (int k = 0; k < count; ++k) {
    Peak& p = result[std::size_t(columnOf(k, spacing, columns))];
    const float v = values[k];
    if (p.k < 0 || v > p.value || (std::isnan(p.value) && !std::isnan(v))) p = {k, v};
  }
  return result;
}

}  // namespace GraphColumns
