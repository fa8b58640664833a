// Calibration of the two frame measures on the labelled corpus: for every file, the
// distribution of the feature-print difference and of the colour difference over
//   - consecutive frames inside shots (clean: no transition, ambiguous range or
//     in-shot event touches either frame), and separately those touching in-shot events
//     and those touching transitions or ambiguous ranges;
//   - consecutive frames across each hard cut (c - 1, c);
//   - 10-frame gaps (g, g + 10), the pair the faster method compares for a cluster
//     (s - 1, s + 9), at every position g: inside shots (clean) and spanning a cut.
// Frames go through the analysis' own per-frame path (QXMAFrameFPOAnalysis::makeFPO and
// makeColorList on the whole frame, decoded as the analysis decodes them) and the
// distances are the measures' own (QXVision, QXImageHelper).
//
// Usage: calibrate [CORPUS_DIR] [THREADS]
//   CORPUS_DIR defaults to $VEXLO_SHARED/corpus/labelled, else ../shared/corpus/labelled.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/QXMAFrameFPOAnalysis.h"
#include "platform/image/QXImageHelper.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"
#include "platform/vision/QXVision.h"

namespace fs = std::filesystem;

namespace {

// Gap in frames between the two frames of each wide pair: the pair (g, g + 10) is counted when no
// cut falls in g + 1 … g + 10, and as spanning a cut when one does.
constexpr int kGap = 10;

// Formats v with exactly `decimals` digits after the point, so fixed(3.14159) gives "3.14" and
// fixed(2.0, 1) gives "2.0".
std::string fixed(double v, int decimals = 2) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Right-aligns s by adding spaces in front up to width; a string already that long or longer is
// returned unchanged, so a wide value pushes the rest of its row to the right.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

struct Range {
  std::int64_t start, end;  // inclusive
};

// Ground truth of one corpus file; frameCount 0 means the JSON gave none and the decoder's count
// is used instead.
struct Truth {
  std::string file;
  std::int64_t frameCount = 0;
  std::vector<std::int64_t> cuts;
  std::vector<Range> transitions;  // transitions and ambiguous ranges
  std::vector<Range> events;       // in-shot events
};

// Throws on unreadable JSON, a missing "file" key, or a range without "start" and "end";
// measureFile turns any such exception into a per-file error.
Truth readTruth(const fs::path& json) {
  std::ifstream in(json);
  const nlohmann::json j = nlohmann::json::parse(in);
  Truth t;
  t.file = j.at("file").get<std::string>();
  t.frameCount = j.value("frame_count", std::int64_t(0));
  for (const auto& c : j.value("cuts", nlohmann::json::array())) t.cuts.push_back(c.get<std::int64_t>());
  const auto ranges = [&](const char* key, std::vector<Range>& out) {
    for (const auto& r : j.value(key, nlohmann::json::array()))
      out.push_back({r.at("start").get<std::int64_t>(), r.at("end").get<std::int64_t>()});
  };
  // Transitions and ambiguous ranges land in one list, so every later test treats them alike.
  ranges("transitions", t.transitions);
  ranges("ambiguous", t.transitions);
  ranges("in_shot_events", t.events);
  // Cuts are sorted so that measureFile can use binary_search and upper_bound on them.
  std::sort(t.cuts.begin(), t.cuts.end());
  return t;
}

// True when the inclusive span [a, b] overlaps any inclusive range, e.g. the pair (4, 5) touches
// the range 5–9 but the pair (3, 4) does not.
bool touches(const std::vector<Range>& ranges, std::int64_t a, std::int64_t b) {
  for (const Range& r : ranges)
    if (a <= r.end && b >= r.start) return true;
  return false;
}

// The sets, in the order they are printed.
enum Set {
  kInside,
  kInsideEvents,
  kTransitions,
  kAcrossCut,
  kGapInside,
  kGapAcrossCut,
  kSetCount
};
const char* const kSetNames[kSetCount] = {
    "consecutive, inside shots",
    "consecutive, in-shot events",
    "consecutive, transitions/ambiguous",
    "consecutive, across hard cuts",
    "10-frame gap, inside shots",
    "10-frame gap, spanning a cut",
};

// One value list per set for each measure; add always pushes to both, so fpo[s] and color[s] have
// the same length and index i in each belongs to the same pair.
struct Samples {
  std::vector<float> fpo[kSetCount], color[kSetCount];
  void add(Set s, float f, float c) {
    fpo[s].push_back(f);
    color[s].push_back(c);
  }
  // Concatenates another file's samples, set by set, for the all-files totals.
  void append(const Samples& o) {
    for (int s = 0; s < kSetCount; ++s) {
      fpo[s].insert(fpo[s].end(), o.fpo[s].begin(), o.fpo[s].end());
      color[s].insert(color[s].end(), o.color[s].begin(), o.color[s].end());
    }
  }
};

struct FileResult {
  std::string name;
  std::int64_t frames = 0;
  // Byte sizes of the feature prints that were made; frames without a print add nothing to either
  // figure.
  std::size_t printBytesMax = 0, printBytesSum = 0;
  double seconds = 0;
  std::string error;
  Samples samples;
};

// Takes v by value so that sorting leaves the caller's data alone, and interpolates linearly
// between neighbouring ranks: for 5 values and p = 0.95, pos = 3.8, giving v[3] * 0.2 + v[4] *
// 0.8; p = 1 gives pos = 4, so v[4] is returned as it is. An empty list yields 0.
double percentile(std::vector<float> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = p * double(v.size() - 1);
  const std::size_t i = std::size_t(pos);
  const double frac = pos - double(i);
  return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

// Share of values strictly above limit, from 0 to 1; an empty list yields 0.
double fractionAbove(const std::vector<float>& v, float limit) {
  if (v.empty()) return 0;
  return double(std::count_if(v.begin(), v.end(), [&](float x) { return x > limit; })) /
         double(v.size());
}

// One row whose column widths match the header printSamples writes: count, min, median, p95, p99,
// max, and the percentages above 10 and above 20.
std::string distributionLine(const std::vector<float>& v) {
  if (v.empty()) return "        -";
  const float lo = *std::min_element(v.begin(), v.end());
  const float hi = *std::max_element(v.begin(), v.end());
  return pad(std::to_string(v.size()), 6) + pad(fixed(lo), 8) + pad(fixed(percentile(v, 0.5)), 8) +
         pad(fixed(percentile(v, 0.95)), 8) + pad(fixed(percentile(v, 0.99)), 8) +
         pad(fixed(hi), 8) + pad(fixed(100 * fractionAbove(v, 10), 1), 7) +
         pad(fixed(100 * fractionAbove(v, 20), 1), 7);
}

// The 44 leading spaces match the 8-character measure label plus the set name padded to 36.
void printSamples(const Samples& s) {
  std::cout << std::string(44, ' ') << pad("n", 6) << pad("min", 8) << pad("median", 8)
            << pad("p95", 8) << pad("p99", 8) << pad("max", 8) << pad("%>10", 7) << pad("%>20", 7)
            << "\n";
  for (int set = 0; set < kSetCount; ++set) {
    // Sets without pairs are left out; checking fpo alone is enough because color has the same
    // length.
    if (s.fpo[set].empty()) continue;
    std::string name = kSetNames[set];
    name.resize(36, ' ');
    std::cout << "  FPO   " << name << distributionLine(s.fpo[set]) << "\n";
    std::cout << "  color " << std::string(36, ' ') << distributionLine(s.color[set]) << "\n";
  }
}

// Measures one file from start to end; runs on a worker thread, touching only its own result and
// locals.
FileResult measureFile(const fs::path& json) {
  FileResult result;
  const auto started = std::chrono::steady_clock::now();
  Truth truth;
  try {
    truth = readTruth(json);
  } catch (const std::exception& e) {
    // The JSON's own name stands in for the movie's name, since the movie's name is only known
    // after a successful read.
    result.name = json.filename().string();
    result.error = std::string("unreadable ground truth: ") + e.what();
    return result;
  }
  result.name = truth.file;
  const fs::path movie = json.parent_path() / truth.file;

  // Decoded as the analysis decodes: forward, without the loop filter.
  QXMovieUtilsImageGenerator::Options options;
  options.skipLoopFilter = true;
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(movie), std::nullopt, options);
  if (!generator.isValid()) {
    result.error = "no readable video track";
    return result;
  }
  const double fps = generator.frameRate().value();
  // Frames that fail to decode keep an empty print and an empty colour list rather than being
  // dropped, so indices stay equal to frame numbers.
  const std::int64_t n = truth.frameCount > 0 ? truth.frameCount : generator.frameCount();
  std::vector<std::optional<FeaturePrint>> prints(n);
  std::vector<std::vector<QXColor>> colors(n);
  for (std::int64_t f = 0; f < n; ++f) {
    const std::optional<QXImage> frame = generator.image(double(f) / fps);
    // A frame is fetched by its time f / fps; no image leaves that slot empty.
    if (!frame) continue;
    prints[f] = QXMAFrameFPOAnalysis::makeFPO(*frame, std::nullopt);
    colors[f] = QXMAFrameFPOAnalysis::makeColorList(*frame, std::nullopt, {3, 2});
    if (prints[f]) {
      result.printBytesMax = std::max(result.printBytesMax, prints[f]->bytes());
      result.printBytesSum += prints[f]->bytes();
    }
  }
  result.frames = n;

  // The measures' values, 25.0 for a missing print as the analysis has it.
  const auto fpo = [&](std::int64_t a, std::int64_t b) {
    if (!prints[a] || !prints[b]) return 25.0f;
    return QXVision::getDifferenceBetweenTwoFPO(*prints[a], *prints[b]).value_or(25.0f);
  };
  const auto color = [&](std::int64_t a, std::int64_t b) {
    return QXImageHelper::getTwoColorListDistance(colors[a], colors[b]);
  };
  const auto isCut = [&](std::int64_t f) {
    return std::binary_search(truth.cuts.begin(), truth.cuts.end(), f);
  };
  // Pair (f - 1, f) for every f from 1; a cut at f takes precedence, then transitions or ambiguous
  // ranges, then in-shot events, and only pairs touching none of these count as inside shots.
  for (std::int64_t f = 1; f < n; ++f) {
    Set set;
    if (isCut(f))
      set = kAcrossCut;
    else if (touches(truth.transitions, f - 1, f))
      set = kTransitions;
    else if (touches(truth.events, f - 1, f))
      set = kInsideEvents;
    else
      set = kInside;
    result.samples.add(set, fpo(f - 1, f), color(f - 1, f));
  }
  // g runs while g + 10 < n; for a 100-frame file the last pair is (89, 99).
  for (std::int64_t g = 0; g + kGap < n; ++g) {
    // The first cut after g; with cuts {5, 30} and g = 20 that is 30, and 30 <= 30 marks (20, 30)
    // as spanning a cut, while g = 19 gives 30 > 29 and no span.
    const auto cut = std::upper_bound(truth.cuts.begin(), truth.cuts.end(), g);
    const bool spansCut = cut != truth.cuts.end() && *cut <= g + kGap;
    // A wide pair with no cut that touches a transition, ambiguous range or event is counted in
    // neither gap set.
    if (spansCut)
      result.samples.add(kGapAcrossCut, fpo(g, g + kGap), color(g, g + kGap));
    else if (!touches(truth.transitions, g, g + kGap) && !touches(truth.events, g, g + kGap))
      result.samples.add(kGapInside, fpo(g, g + kGap), color(g, g + kGap));
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

// An unset or empty VEXLO_SHARED falls back to the relative path.
fs::path defaultCorpus() {
  if (const char* shared = std::getenv("VEXLO_SHARED"); shared && *shared)
    return fs::path(shared) / "corpus" / "labelled";
  return fs::path("..") / "shared" / "corpus" / "labelled";
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : defaultCorpus();
  // Default 2 threads; a non-numeric or non-positive argument gives atoi 0 or less, raised to 1.
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::vector<fs::path> jsons;
  std::error_code ec;
  // A directory that cannot be read sets ec and yields no entries, which is reported just below.
  for (const auto& entry : fs::directory_iterator(corpus, ec))
    if (entry.path().extension() == ".json") jsons.push_back(entry.path());
  if (ec || jsons.empty()) {
    std::cerr << "calibrate: no ground truth (*.json) in " << corpus << "\n";
    return 1;
  }
  std::sort(jsons.begin(), jsons.end());
  // Largest movies first, so that the workers finish together.
  std::vector<std::size_t> order(jsons.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The movie's size is the largest file beside the JSON with the same stem and any other
  // extension; 0 if there is none.
  const auto movieSize = [&](std::size_t i) {
    std::error_code e;
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(jsons[i].parent_path(), e))
      if (entry.path().stem() == jsons[i].stem() && entry.path().extension() != ".json")
        largest = std::max(largest, entry.file_size(e));
    return largest;
  };
  std::vector<std::uintmax_t> sizes(jsons.size());
  for (std::size_t i = 0; i < jsons.size(); ++i) sizes[i] = movieSize(i);
  // Only the order of work changes; results are stored at each file's sorted-path index, so output
  // stays in path order.
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return sizes[a] > sizes[b]; });

  const auto started = std::chrono::steady_clock::now();
  std::vector<FileResult> results(jsons.size());
  // Each fetch_add hands out one index exactly once across all workers, and each worker writes
  // only to the results slot of that index, so no lock is needed.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < order.size();)
        results[order[k]] = measureFile(jsons[order[k]]);
    });
  // All results are complete only after every join, before anything is printed.
  for (auto& w : workers) w.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::cout << "Frame measures on " << corpus.string() << "\n"
            << "FPO: feature-print difference (8 x Euclidean distance of the prints); color: "
               "colour-list difference (3 x 2 grid). Whole frame, no analysis rectangle.\n"
            << "Columns: pairs, minimum, median, 95th and 99th percentile, maximum, and the "
               "percentage of pairs above 10 and above 20.\n\n";
  Samples all;
  std::int64_t frames = 0;
  std::size_t bytesMax = 0, bytesSum = 0;
  // Files with an error are listed but add nothing to the totals.
  for (const FileResult& r : results) {
    std::cout << r.name;
    if (!r.error.empty()) {
      std::cout << ": " << r.error << "\n\n";
      continue;
    }
    std::cout << " (" << r.frames << " frames, " << fixed(r.seconds, 1) << " s, print bytes max "
              << r.printBytesMax << ")\n";
    printSamples(r.samples);
    std::cout << "\n";
    all.append(r.samples);
    frames += r.frames;
    bytesMax = std::max(bytesMax, r.printBytesMax);
    bytesSum += r.printBytesSum;
  }
  // The mean is integer division over all frames, those without a print included; with no frames
  // it prints 0.
  std::cout << "ALL FILES (" << frames << " frames; print bytes mean "
            << (frames ? bytesSum / std::size_t(frames) : 0) << ", max " << bytesMax << "; "
            << fixed(wall, 1) << " s on " << threads << " threads)\n";
  printSamples(all);

  // The figures the print is held to.
  const auto& in = all.fpo[kInside];
  const auto& cut = all.fpo[kAcrossCut];
  const auto& gapIn = all.fpo[kGapInside];
  const auto& gapCut = all.fpo[kGapAcrossCut];
  // Appended after each target line as its verdict.
  const auto check = [](bool ok) { return ok ? "  ok" : "  MISSED"; };
  // An empty set shows a minimum of 0.
  const double gapCutMin = gapCut.empty() ? 0 : *std::min_element(gapCut.begin(), gapCut.end());
  // On empty sets, the median and p99 checks pass because percentile returns 0, while the cut and
  // gap-across-cut checks fail because fractionAbove returns 0.
  std::cout << "\nTargets\n"
            << "  consecutive inside shots: median " << fixed(percentile(in, 0.5))
            << " (at most 4), p99 " << fixed(percentile(in, 0.99)) << " (at most 13)"
            << check(percentile(in, 0.5) <= 4 && percentile(in, 0.99) <= 13) << "\n"
            << "  across hard cuts: " << fixed(100 * fractionAbove(cut, 20), 1)
            << " % above 20 (at least 99 %)" << check(fractionAbove(cut, 20) >= 0.99) << "\n"
            << "  10-frame gaps spanning a cut: minimum " << fixed(gapCutMin)
            << " (every one above 10)" << check(fractionAbove(gapCut, 10) == 1.0) << "\n"
            << "  10-frame gaps inside shots: " << fixed(100 * fractionAbove(gapIn, 10), 1)
            << " % above 10 (at most 30 %)" << check(fractionAbove(gapIn, 10) <= 0.30) << "\n";
  return 0;
}
