#include "cuts/VexloAnalysisCache.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "analysis/QXMovieAnalysis.h"
#include "platform/kit/Files.h"
#include "platform/kit/Text.h"
#include "platform/kit/UserDirs.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace VexloAnalysisCache {

namespace {

constexpr const char* kAnalysisFormat = "vexlo-analysis-cache";
constexpr const char* kDecisionsFormat = "vexlo-decisions-cache";
constexpr std::size_t kMaxSamples = 50'000'000;
constexpr std::size_t kMaxDecisions = 100'000;

std::string rectText(const std::optional<QXRect>& r) {
  if (!r) return "none";
  return numText(r->minX()) + "," + numText(r->minY()) + "," + numText(r->width()) + "," + numText(r->height());
}

std::string rangeText(const std::optional<QXTimeRange>& r) {
  return r ? numText(r->i) + "," + numText(r->o) : "none";
}

// The file's text, when it is a plain file (not a link) no larger than maxBytes.
std::optional<std::string> readBounded(const fs::path& path, std::uintmax_t maxBytes) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, std::size_t(in.gcount()));
    if (text.size() > maxBytes) return std::nullopt;
  }
  return text;
}

// A JSON object with the format, version and key expected; absent for anything else.
std::optional<json> parseEntry(const std::string& text, const char* format, const Key& key) {
  if (jsonDepth(text) > kMaxDepth) return std::nullopt;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto f = j.find("format"), v = j.find("version"), k = j.find("key");
  if (f == j.end() || !f->is_string() || f->get<std::string>() != format) return std::nullopt;
  if (v == j.end() || !v->is_number_integer() || v->get<std::int64_t>() != kVersion) return std::nullopt;
  if (k == j.end() || !k->is_string() || k->get<std::string>() != key.text()) return std::nullopt;
  return j;
}

std::optional<double> finiteNumber(const json& j, const char* name) {
  const auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// A number array of at most maxSize finite values.
std::optional<std::vector<double>> numbers(const json& j, const char* name, std::size_t maxSize) {
  const auto it = j.find(name);
  if (it == j.end() || !it->is_array() || it->size() > maxSize) return std::nullopt;
  std::vector<double> out;
  out.reserve(it->size());
  for (const json& v : *it) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    out.push_back(d);
  }
  return out;
}

bool writeEntry(const fs::path& file, const json& j, std::error_code* error) {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    // The cache names the user's files: theirs alone to read.
    if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec) {
      if (error) *error = ec;
      return false;
    }
  }
  return fu_writeFileAtomically(file, j.dump(), error);
}

}  // namespace

std::string Key::text() const {
  std::string t = "vexlo analysis cache key " + std::to_string(kVersion) + "\n";
  t += "video=" + video.string() + "\n";
  t += "size=" + std::to_string(size) + "\n";
  t += "modified=" + std::to_string(modified) + "\n";
  t += "method=" + std::to_string(std::int64_t(settings.analysis)) +
       " firstPassEvery=" + std::to_string(std::int64_t(settings.firstPassEvery)) +
       " sensitivity=" + numText(settings.sensitivity) + " dualPass=" + (settings.dualPass ? "1" : "0") +
       " firstPassThreshold=" + numText(settings.firstPassThreshold) +
       " multithread=" + (settings.multithread ? "1" : "0") + " nThreads=" + std::to_string(settings.nThreads) +
       " findTransitions=" + (settings.findTransitions ? "1" : "0") + "\n";
  t += "rect=" + rectText(rect) + "\n";
  t += "range=" + rangeText(range) + "\n";
  return t;
}

std::string Key::fileStem() const {
  // FNV-1a: a stable name; the entry's key text decides whether it is this key's.
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return name;
}

std::optional<Key> keyFor(const fs::path& video, const VexloPrefs::Analysis& settings,
                          const std::optional<QXRect>& rect, const std::optional<QXTimeRange>& range) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(video, ec).lexically_normal();
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Key key;
  key.video = absolute;
  key.size = std::uintmax_t(st.st_size);
  key.modified = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  key.settings = settings;
  key.rect = rect;
  key.range = range;
  return key;
}

fs::path directory() { return ud_xdgBaseDirectory("XDG_CACHE_HOME", ".cache") / "vexlo"; }
fs::path analysisFile(const Key& key) { return directory() / (key.fileStem() + ".analysis.json"); }
fs::path decisionsFile(const Key& key) { return directory() / (key.fileStem() + ".decisions.json"); }

bool writeAnalysis(const Key& key, const QXMovieAnalysis& analysis, std::error_code* error) {
  if (!analysis.deltaframes || !(analysis.fps > 0)) {
    if (error) *error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const QXMovieAnalysisDeltaframe& store = *analysis.deltaframes;
  json j;
  j["format"] = kAnalysisFormat;
  j["version"] = kVersion;
  j["key"] = key.text();
  j["fps"] = analysis.fps;
  j["frameN"] = analysis.frameN;
  json s;
  s["startTime"] = store.startTime;
  s["duration"] = store.duration;
  s["balance"] = store.balance;
  s["maxFpo"] = store.maxFpo;
  s["maxColor"] = store.maxColor;
  s["range"] = store.range ? json::array({store.range->i, store.range->o}) : json(nullptr);
  json times = json::array(), fpo = json::array(), color = json::array();
  for (const QXDeltaFrame& d : store.deltaframeList) {
    times.push_back(d.time);
    fpo.push_back(d.fpoDifference);
    color.push_back(d.colorDifference);
  }
  s["time"] = std::move(times);
  s["fpo"] = std::move(fpo);
  s["color"] = std::move(color);
  j["store"] = std::move(s);
  json gaps = json::array();
  if (analysis.gapDistances())
    for (const float d : analysis.gapDistances()->values()) gaps.push_back(std::isnan(d) ? json(nullptr) : json(d));
  j["gaps"] = std::move(gaps);
  json spans = json::array();
  for (const TransitionSpan& span : analysis.transitions())
    spans.push_back(json::array({span.first, span.last, std::string(transitionKey(span.kind))}));
  j["transitions"] = std::move(spans);
  return writeEntry(analysisFile(key), j, error);
}

bool writeDecisions(const Key& key, const VexloDecisions& decisions, std::error_code* error) {
  json j;
  j["format"] = kDecisionsFormat;
  j["version"] = kVersion;
  j["key"] = key.text();
  json frames = json::array(), behaviours = json::array();
  for (const auto& [frame, behaviour] : decisions.byFrame()) {
    frames.push_back(frame);
    behaviours.push_back(behaviourName(behaviour));
  }
  j["frames"] = std::move(frames);
  j["behaviours"] = std::move(behaviours);
  return writeEntry(decisionsFile(key), j, error);
}

std::shared_ptr<QXMovieAnalysis> readAnalysis(const Key& key) {
  const std::optional<std::string> text = readBounded(analysisFile(key), kMaxAnalysisBytes);
  if (!text) return nullptr;
  const std::optional<json> entry = parseEntry(*text, kAnalysisFormat, key);
  if (!entry) return nullptr;
  const json& j = *entry;
  const std::optional<double> fps = finiteNumber(j, "fps");
  const auto frameN = j.find("frameN");
  const auto storeIt = j.find("store");
  if (!fps || !(*fps > 0) || *fps > 10'000 || frameN == j.end() || !frameN->is_number_integer() ||
      storeIt == j.end() || !storeIt->is_object())
    return nullptr;
  const std::int64_t frames = frameN->get<std::int64_t>();
  if (frames < 0 || std::uint64_t(frames) > kMaxSamples) return nullptr;
  const json& s = *storeIt;
  const std::optional<double> startTime = finiteNumber(s, "startTime"), duration = finiteNumber(s, "duration"),
                              balance = finiteNumber(s, "balance"), maxFpo = finiteNumber(s, "maxFpo"),
                              maxColor = finiteNumber(s, "maxColor");
  if (!startTime || !duration || !balance || !maxFpo || !maxColor || *duration < 0 || *balance < 0 ||
      *balance > 1 || *maxFpo < 0 || *maxColor < 0)
    return nullptr;
  std::optional<QXTimeRange> range;
  const auto rangeIt = s.find("range");
  if (rangeIt == s.end()) return nullptr;
  if (!rangeIt->is_null()) {
    const std::optional<std::vector<double>> r = numbers(s, "range", 2);
    if (!r || r->size() != 2 || (*r)[0] > (*r)[1]) return nullptr;
    range = QXTimeRange{(*r)[0], (*r)[1]};
  }
  const std::size_t maxSamples = std::size_t(std::max<std::int64_t>(frames, std::int64_t(*duration * *fps))) + 16;
  const auto times = numbers(s, "time", maxSamples), fpo = numbers(s, "fpo", maxSamples),
             color = numbers(s, "color", maxSamples);
  if (!times || !fpo || !color || fpo->size() != times->size() || color->size() != times->size()) return nullptr;
  for (std::size_t k = 0; k < times->size(); ++k) {
    if ((*times)[k] < 0 || (*times)[k] > *duration + 1 || (k > 0 && !((*times)[k] > (*times)[k - 1])) ||
        (*fpo)[k] < 0 || (*color)[k] < 0 || (*fpo)[k] > std::numeric_limits<float>::max() ||
        (*color)[k] > std::numeric_limits<float>::max())
      return nullptr;
  }
  const auto gapsIt = j.find("gaps");
  const std::size_t gapCount = std::size_t(frames) * std::size_t(PrintGapDistances::kMaxGap - PrintGapDistances::kMinGap + 1);
  if (gapsIt == j.end() || !gapsIt->is_array() || gapsIt->size() != gapCount) return nullptr;
  std::vector<float> gaps;
  gaps.reserve(gapCount);
  for (const json& g : *gapsIt) {
    if (g.is_null()) {
      gaps.push_back(std::numeric_limits<float>::quiet_NaN());
      continue;
    }
    if (!g.is_number()) return nullptr;
    const double d = g.get<double>();
    if (!std::isfinite(d) || d < 0 || d > std::numeric_limits<float>::max()) return nullptr;
    gaps.push_back(float(d));
  }

  const auto spansIt = j.find("transitions");
  if (spansIt == j.end() || !spansIt->is_array() || spansIt->size() > std::size_t(frames)) return nullptr;
  std::vector<TransitionSpan> spans;
  for (const json& span : *spansIt) {
    if (!span.is_array() || span.size() != 3 || !span[0].is_number_integer() || !span[1].is_number_integer() ||
        !span[2].is_string())
      return nullptr;
    const std::optional<TransitionKind> kind = transitionKindFromKey(span[2].get<std::string>());
    const std::int64_t first = span[0].get<std::int64_t>(), last = span[1].get<std::int64_t>();
    if (!kind || first < 0 || last < first || last >= frames || (!spans.empty() && first <= spans.back().last))
      return nullptr;
    spans.push_back(TransitionSpan{first, last, *kind});
  }

  // The entry is sound; the video must still be the one it describes.
  auto analysis = std::make_shared<QXMovieAnalysis>(key.video, key.range);
  if (!(std::abs(analysis->fps - *fps) <= 1e-9 * *fps) || analysis->frameN != frames) return nullptr;
  analysis->setNormalizedAnalysisRect(key.rect);
  auto store = std::make_shared<QXMovieAnalysisDeltaframe>(*fps, *startTime, *duration);
  store->balance = float(*balance);
  store->range = range;
  for (std::size_t k = 0; k < times->size(); ++k)
    store->addDeltaframe((*times)[k], float((*fpo)[k]), float((*color)[k]));
  store->maxFpo = std::max(store->maxFpo, float(*maxFpo));
  store->maxColor = std::max(store->maxColor, float(*maxColor));
  if (!analysis->gapDistances() || !analysis->gapDistances()->setValues(std::move(gaps))) return nullptr;
  analysis->deltaframes = std::move(store);
  analysis->setTransitions(std::move(spans));
  return analysis;
}

std::optional<VexloDecisions> readDecisions(const Key& key) {
  const std::optional<std::string> text = readBounded(decisionsFile(key), kMaxDecisionsBytes);
  if (!text) return std::nullopt;
  const std::optional<json> entry = parseEntry(*text, kDecisionsFormat, key);
  if (!entry) return std::nullopt;
  const auto frames = entry->find("frames"), behaviours = entry->find("behaviours");
  if (frames == entry->end() || behaviours == entry->end() || !frames->is_array() || !behaviours->is_array() ||
      frames->size() != behaviours->size() || frames->size() > kMaxDecisions)
    return std::nullopt;
  VexloDecisions decisions;
  for (std::size_t k = 0; k < frames->size(); ++k) {
    const json& f = (*frames)[k];
    const json& b = (*behaviours)[k];
    if (!f.is_number_integer() || !b.is_string()) return std::nullopt;
    const std::int64_t frame = f.get<std::int64_t>();
    const std::string name = b.get<std::string>();
    if (frame < 1 || frame > std::int64_t(kMaxSamples) || decisions.forced(frame)) return std::nullopt;
    if (name == behaviourName(VexloCut::Behaviour::forceCut))
      decisions.set(frame, VexloCut::Behaviour::forceCut);
    else if (name == behaviourName(VexloCut::Behaviour::forceNotCut))
      decisions.set(frame, VexloCut::Behaviour::forceNotCut);
    else
      return std::nullopt;
  }
  return decisions;
}

int jsonDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return std::numeric_limits<int>::max();  // unbalanced: not JSON
    }
  }
  return deepest;
}

}  // namespace VexloAnalysisCache
