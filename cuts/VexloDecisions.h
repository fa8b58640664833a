#pragma once
// The editor's decisions on the cut list: a behaviour forced at a frame (force cut, force no
// cut). They are the editor's work, not the detector's: a rebuild of the list for another
// threshold, a re-sort or a new analysis of the same video applies them again by frame, and
// only the editor takes them away. A forced cut at a frame no candidate stands on is a cut
// added by hand. A plain value: the session holds the live one, the UI's undo steps hold
// copies.

#include <cstdint>
#include <map>
#include <optional>

#include "cuts/VexloCut.h"

class VexloDecisions {
 public:
  using Behaviour = VexloCut::Behaviour;

  // The behaviour forced at a frame; threshold where the editor decided nothing.
  Behaviour at(std::int64_t frame) const;
  bool forced(std::int64_t frame) const { return byFrame_.count(frame) != 0; }
  // threshold takes the decision at the frame away.
  void set(std::int64_t frame, Behaviour behaviour);
  void clear() { byFrame_.clear(); }
  bool empty() const { return byFrame_.empty(); }
  std::size_t size() const { return byFrame_.size(); }
  const std::map<std::int64_t, Behaviour>& byFrame() const { return byFrame_; }

  bool operator==(const VexloDecisions&) const = default;

  // The frame of a media time at a frame rate (frame f lies at f / fps); absent without a rate.
  static std::optional<std::int64_t> frameOf(double time, double fps);
  static double timeOf(std::int64_t frame, double fps) { return fps > 0 ? double(frame) / fps : 0.0; }

 private:
  std::map<std::int64_t, Behaviour> byFrame_;  // never threshold
};
