#include "platform/media/TimestampGaps.h"

#include <algorithm>

namespace media {

std::int64_t closeGaps(std::int64_t timestamp, const std::vector<TimestampGap>& gaps) {
  const auto after = std::upper_bound(gaps.begin(), gaps.end(), timestamp,
                                      [](std::int64_t t, const TimestampGap& g) { return t < g.from; });
  return after == gaps.begin() ? timestamp : timestamp - (after - 1)->removed;
}

std::int64_t openGaps(std::int64_t closed, const std::vector<TimestampGap>& gaps) {
  const auto after = std::upper_bound(gaps.begin(), gaps.end(), closed,
                                      [](std::int64_t t, const TimestampGap& g) { return t < g.gridFrom; });
  return after == gaps.begin() ? closed : closed + (after - 1)->removed;
}

}  // namespace media
