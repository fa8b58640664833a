#include "analysis/ClusterSchedule.h"

#include <algorithm>
#include <cstdlib>

ClusterSchedule::ClusterSchedule(std::vector<std::int64_t> starts,
                                 std::vector<std::int64_t> keyFrames, int workers)
    : starts_(std::move(starts)), keyFrames_(std::move(keyFrames)) {
  stretches_ = initialStretches(starts_, keyFrames_, workers);
}

std::size_t ClusterSchedule::alignedIndex(const std::vector<std::int64_t>& starts,
                                          const std::vector<std::int64_t>& keyFrames,
                                          std::size_t ideal, std::size_t low, std::size_t high) {
  if (keyFrames.empty() || ideal >= starts.size()) return ideal;
  const std::int64_t wanted = starts[ideal] - 1;  // the first frame the stretch decodes
  const auto after = std::upper_bound(keyFrames.begin(), keyFrames.end(), wanted);
  std::optional<std::size_t> best;
  std::int64_t bestDistance = 0;
  for (auto it : {after, after == keyFrames.begin() ? keyFrames.end() : after - 1}) {
    if (it == keyFrames.end()) continue;
    // The first cluster measured from this key frame on.
    const auto first = std::lower_bound(starts.begin(), starts.end(), *it + 1);
    const auto index = std::size_t(first - starts.begin());
    if (index <= low || index >= high) continue;
    const std::int64_t distance = std::abs(*it - wanted);
    if (!best || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best.value_or(ideal);
}

std::vector<ClusterSchedule::Stretch> ClusterSchedule::initialStretches(
    const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& keyFrames,
    int workers) {
  const std::size_t count = starts.size();
  const std::size_t pieces = std::min<std::size_t>(std::size_t(std::max(workers, 1)), count);
  std::vector<Stretch> stretches;
  std::size_t begin = 0;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t boundary = alignedIndex(starts, keyFrames, k * count / pieces, begin, count);
    if (boundary <= begin || boundary >= count) continue;
    stretches.push_back({begin, boundary});
    begin = boundary;
  }
  if (begin < count) stretches.push_back({begin, count});
  return stretches;
}

std::optional<std::int64_t> ClusterSchedule::next() {
  std::lock_guard lock(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  auto take = [&](std::size_t stretch) -> std::int64_t {
    owned_[me] = stretch;
    return starts_[stretches_[stretch].next++];
  };
  if (auto it = owned_.find(me); it != owned_.end()) {
    const Stretch& own = stretches_[it->second];
    if (own.next < own.end) return take(it->second);
  }
  if (unclaimed_ < stretches_.size()) return take(unclaimed_++);

  // Every stretch has a worker: take over the back half of the one with most left.
  std::size_t largest = stretches_.size();
  for (std::size_t k = 0; k < stretches_.size(); ++k) {
    const std::size_t left = stretches_[k].end - stretches_[k].next;
    if (left > 0 && (largest == stretches_.size() ||
                     left > stretches_[largest].end - stretches_[largest].next))
      largest = k;
  }
  if (largest == stretches_.size()) return std::nullopt;
  Stretch& victim = stretches_[largest];
  const std::size_t left = victim.end - victim.next;
  if (left == 1) return take(largest);
  const std::size_t middle =
      alignedIndex(starts_, keyFrames_, victim.next + left / 2, victim.next, victim.end);
  const Stretch back{middle, victim.end};
  victim.end = middle;
  stretches_.push_back(back);
  unclaimed_ = stretches_.size();
  return take(stretches_.size() - 1);
}
