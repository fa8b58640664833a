#include "analysis/TransitionSpan.h"

#include <array>
#include <utility>

namespace {
struct KindText {
  TransitionKind kind;
  std::string_view key, title;
};
constexpr std::array<KindText, 7> kKinds{{
    {TransitionKind::Dissolve, "dissolve", "Dissolve"},
    {TransitionKind::FadeInFromBlack, "fade_in_black", "Fade in from black"},
    {TransitionKind::FadeInFromWhite, "fade_in_white", "Fade in from white"},
    {TransitionKind::FadeOutToBlack, "fade_out_black", "Fade out to black"},
    {TransitionKind::FadeOutToWhite, "fade_out_white", "Fade out to white"},
    {TransitionKind::DipToBlack, "dip_black", "Dip to black"},
    {TransitionKind::DipToWhite, "dip_white", "Dip to white"},
}};
}  // namespace

std::string_view transitionKey(TransitionKind kind) {
  for (const KindText& k : kKinds)
    if (k.kind == kind) return k.key;
  return "dissolve";
}

std::optional<TransitionKind> transitionKindFromKey(std::string_view key) {
  for (const KindText& k : kKinds)
    if (k.key == key) return k.kind;
  return std::nullopt;
}

std::string_view transitionTitle(TransitionKind kind) {
  for (const KindText& k : kKinds)
    if (k.kind == kind) return k.title;
  return "Dissolve";
}

std::string transitionLabel(const TransitionSpan& span) {
  const std::int64_t n = span.frames();
  return std::string(transitionTitle(span.kind)) + ", " + std::to_string(n) +
         (n == 1 ? " frame" : " frames");
}
