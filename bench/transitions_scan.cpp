// The gradual transitions the analysis finds in a video, beside the ones its ground truth
// lists: runs the analysis (detailed, or faster with --faster), prints the spans, scores
// them against NAME.json's transitions when it exists (a span overlapping a labelled
// dissolve or fade marks it; one overlapping none is a false alarm), and with --dump FILE
// writes the frame tones' mean, spread, detail and step to the previous frame as TSV.
//
// Usage: transitions_scan VIDEO [--faster] [--dump FILE]

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/QXMovieAnalysis.h"
#include "analysis/TransitionDetector.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: transitions_scan VIDEO [--faster] [--dump FILE]\n";
    return 2;
  }
  const fs::path video = argv[1];
  bool faster = false;
  std::string dump;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--faster") faster = true;
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
  }
  QXMovieAnalysis analysis(video, std::nullopt);
  if (faster) analysis.calcDifferencesWithSkip(10, 10.0f);
  else analysis.calcDifferencesFlat();
  analysis.findTransitions();
  const std::vector<TransitionSpan> spans = analysis.transitions();
  for (const TransitionSpan& s : spans)
    std::cout << "span " << s.first << "-" << s.last << " " << transitionKey(s.kind) << "\n";

  if (!dump.empty()) {
    std::ofstream out(dump);
    out << "frame\tmean\tspread\tdetail\tstep\n";
    const FrameTones& tones = analysis.frameTones();
    std::optional<FrameTone> previous;
    for (std::int64_t f = 0; f < tones.frames(); ++f) {
      const std::optional<FrameTone> t = tones.get(f);
      if (!t) {
        previous.reset();
        continue;
      }
      double step = -1;
      if (previous) {
        const auto a = previous->values(), b = t->values();
        double s = 0;
        for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
        step = std::sqrt(s / double(a.size()));
      }
      out << f << "\t" << t->mean << "\t" << t->spread << "\t" << t->detail << "\t" << step << "\n";
      previous = t;
    }
  }

  fs::path truthPath = video;
  truthPath.replace_extension(".json");
  if (!fs::exists(truthPath)) return 0;
  const nlohmann::json truth = nlohmann::json::parse(std::ifstream(truthPath));
  int labelled = 0, marked = 0, falseSpans = 0;
  std::vector<bool> used(spans.size(), false);
  for (const auto& t : truth.value("transitions", nlohmann::json::array())) {
    const std::string type = t.value("type", "");
    if (type == "black" || type == "white" || type.find("title") != std::string::npos) continue;
    ++labelled;
    const std::int64_t a = t.value("start", 0), b = t.value("end", 0);
    bool hit = false;
    for (std::size_t i = 0; i < spans.size(); ++i)
      if (!(spans[i].last < a || spans[i].first > b)) {
        hit = true;
        used[i] = true;
      }
    marked += hit;
    std::cout << "label " << a << "-" << b << " " << type << (hit ? " marked" : " MISSED") << "\n";
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (used[i]) continue;
    // Overlapping a hold or title card only: neither way.
    bool neutral = false;
    for (const auto& t : truth.value("transitions", nlohmann::json::array())) {
      const std::int64_t a = t.value("start", 0), b = t.value("end", 0);
      if (!(spans[i].last < a || spans[i].first > b)) neutral = true;
    }
    if (!neutral) {
      ++falseSpans;
      std::cout << "FALSE span " << spans[i].first << "-" << spans[i].last << "\n";
    }
  }
  std::cout << "transitions " << labelled << " marked " << marked << " false " << falseSpans << "\n";
  return 0;
}
