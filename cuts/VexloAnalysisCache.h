#pragma once
// The analysis cache: an analysis and the editor's decisions outlive the window. Reopening
// a video that was analysed (same file: path, size, modification time; same analysis
// settings, rectangle and In/Out range) brings its graph, cut list and decisions back at once
// instead of minutes of analysis.
//
// Entries live under $XDG_CACHE_HOME/vexlo (default ~/.cache/vexlo), two files per key: the
// analysis (the delta-frame store and the print gap distances the flash test reads) and the
// decisions, which change often and are small. The transitions found are kept with the store. Both are JSON, written atomically, and carry
// their full key text: an entry that is corrupt, truncated, of another format or version, of
// another key, too large or too deep is ignored (and replaced by the next write), never
// trusted. Reading builds a QXMovieAnalysis, which probes the file: call it off the GUI
// thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cuts/VexloDecisions.h"
#include "cuts/VexloPrefs.h"
#include "platform/kit/Geometry.h"

class QXMovieAnalysis;

namespace VexloAnalysisCache {

inline constexpr int kVersion = 1;
// Past these an entry is not read: a 3-hour film at 60 fps stays well under them.
inline constexpr std::uintmax_t kMaxAnalysisBytes = 256u << 20;
inline constexpr std::uintmax_t kMaxDecisionsBytes = 4u << 20;
inline constexpr int kMaxDepth = 4;

struct Key {
  std::filesystem::path video;  // absolute
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // nanoseconds of the file's modification time
  VexloPrefs::Analysis settings;
  std::optional<QXRect> rect;
  std::optional<QXTimeRange> range;

  // Every field as one text, numbers in their shortest exact form: what an entry must carry.
  std::string text() const;
  // The name both files of the key start with (a hash of text()).
  std::string fileStem() const;
};

// The key of a video as it is on disk now; absent when the file cannot be read.
std::optional<Key> keyFor(const std::filesystem::path& video, const VexloPrefs::Analysis& settings,
                          const std::optional<QXRect>& rect, const std::optional<QXTimeRange>& range);

// $XDG_CACHE_HOME/vexlo when that holds an absolute path, else ~/.cache/vexlo.
std::filesystem::path directory();
std::filesystem::path analysisFile(const Key& key);
std::filesystem::path decisionsFile(const Key& key);

// Write the entry's files (the folder is made when missing); false with *error on failure.
bool writeAnalysis(const Key& key, const QXMovieAnalysis& analysis, std::error_code* error = nullptr);
bool writeDecisions(const Key& key, const VexloDecisions& decisions, std::error_code* error = nullptr);

// The analysis of the key, rebuilt from its entry over the video (which must still have the
// entry's frame rate and frame count); absent when there is no sound entry.
std::shared_ptr<QXMovieAnalysis> readAnalysis(const Key& key);
// The decisions of the key; absent when there is no sound entry.
std::optional<VexloDecisions> readDecisions(const Key& key);

// The deepest nesting of arrays and objects in a JSON text (strings skipped); checked before
// parsing so that a hostile entry cannot make the parser recurse without end.
int jsonDepth(const std::string& text);

}  // namespace VexloAnalysisCache
