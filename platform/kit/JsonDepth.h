#pragma once
// A bound on how deeply the JSON documents we read may nest. A settings document is two
// levels deep; a document of thousands of nested arrays is not one of ours, and reading it
// whole is what costs: nlohmann's writer and copies recurse once per level (a stack overflow
// at a few hundred thousand) and its indented output grows with the square of the depth.

#include <string_view>

inline constexpr int kMaxJsonDepth = 64;

// Whether no array or object of the text is nested deeper than maxDepth (a top-level object
// is depth 1). Brackets inside strings do not count. Text that is not JSON may pass; the
// parser then refuses it.
bool json_nestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);
