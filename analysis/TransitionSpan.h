#pragma once
// A gradual transition found by the analysis: the first and last frame of the change
// (inclusive) and its kind. A dip holds the uniform frames between its fade out and fade in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TransitionKind {
  Dissolve,
  FadeInFromBlack,
  FadeInFromWhite,
  FadeOutToBlack,
  FadeOutToWhite,
  DipToBlack,
  DipToWhite,
};

struct TransitionSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
  TransitionKind kind = TransitionKind::Dissolve;

  std::int64_t frames() const { return last - first + 1; }
  // The frame an editor puts a centred transition's edit on: the first frame of the new
  // picture when the span is cut in two halves.
  std::int64_t middle() const { return first + (last - first + 1) / 2; }
  bool contains(std::int64_t frame) const { return frame >= first && frame <= last; }
  bool operator==(const TransitionSpan&) const = default;
};

// Stable keys for files and JSON: "dissolve", "fade_in_black", "fade_in_white",
// "fade_out_black", "fade_out_white", "dip_black", "dip_white".
std::string_view transitionKey(TransitionKind kind);
std::optional<TransitionKind> transitionKindFromKey(std::string_view key);
// What an editor reads: "Dissolve", "Fade in from black", ..., "Dip to white".
std::string_view transitionTitle(TransitionKind kind);
// "Dissolve, 12 frames" (marker names).
std::string transitionLabel(const TransitionSpan& span);
