#include "cuts/VexloDecisions.h"

#include <cmath>

VexloDecisions::Behaviour VexloDecisions::at(std::int64_t frame) const {
  const auto it = byFrame_.find(frame);
  return it == byFrame_.end() ? Behaviour::threshold : it->second;
}

void VexloDecisions::set(std::int64_t frame, Behaviour behaviour) {
  if (behaviour == Behaviour::threshold)
    byFrame_.erase(frame);
  else
    byFrame_[frame] = behaviour;
}

std::optional<std::int64_t> VexloDecisions::frameOf(double time, double fps) {
  if (!(fps > 0) || !std::isfinite(time)) return std::nullopt;
  return std::llround(time * fps);
}
