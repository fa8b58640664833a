// Array reductions for the waveform.

#include <cmath>

#include "platform/kit/Audio.h"

namespace ArrayUtils {

std::vector<float> downsample(const std::vector<float>& values, int factor) {
  if (factor < 2) return values;
  const std::size_t n = std::size_t(factor);
  std::vector<float> out;
  out.reserve((values.size() + n - 1) / n);
  for (std::size_t start = 0; start < values.size(); start += n) {
    const std::size_t end = std::min(values.size(), start + n);
    double sum = 0;  // in double: a group may hold thousands of values
    for (std::size_t i = start; i < end; ++i) sum += values[i];
    out.push_back(float(sum / double(end - start)));
  }
  return out;
}

std::vector<float> getAbs(const std::vector<float>& values) {
  std::vector<float> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = std::fabs(values[i]);
  return out;
}

}  // namespace ArrayUtils
