#include "views/GraphColumns.h"

#include <algorithm>
#include <cmath>

namespace GraphColumns {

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

std::vector<double> outlineTops(const float* values, int count, double step, double yScale,
                                double columnWidth, int columns) {
  std::vector<double> tops(std::size_t(std::max(columns, 0)), 0.0);
  if (tops.empty() || count <= 0 || !(columnWidth > 0)) return tops;
  const double perColumn = 1.0 / columnWidth;
  auto columnAt = [&](double x) {
    const double c = std::floor(x * perColumn);
    return c <= 0 ? 0 : c >= columns - 1 ? columns - 1 : int(c);
  };
  auto raise = [&](int c, double y) {
    double& top = tops[std::size_t(c)];
    if (y > top) top = y;
  };
  // One piece of the line, from (ax, ay) to (bx, by), bx >= ax, with a in column ca.
  auto piece = [&](double ax, double ay, double bx, double by, int ca, int cb) {
    if (ca == cb || !(bx > ax)) {
      // Inside one column (a long series' usual case) or a vertical step: its higher end.
      raise(cb, std::max(ay, by));
      return;
    }
    // On a straight piece the highest point in a column is at one of its two ends.
    const double slope = (by - ay) / (bx - ax);
    for (int c = ca; c <= cb; ++c) {
      const double lo = std::max(ax, c * columnWidth), hi = std::min(bx, (c + 1) * columnWidth);
      raise(c, std::max(ay + slope * (lo - ax), ay + slope * (hi - ax)));
    }
  };
  double ay = double(values[0]) * yScale;
  if (count == 1) {
    piece(0, ay, step, ay, 0, columnAt(step));
    return tops;
  }
  int ca = 0;
  raise(0, ay);
  for (int k = 1; k < count; ++k) {
    const double ax = (k - 1) * step, bx = k * step, by = double(values[k]) * yScale;
    const int cb = columnAt(bx);
    piece(ax, ay, bx, by, ca, cb);
    ay = by;
    ca = cb;
  }
  return tops;
}

}  // namespace GraphColumns
