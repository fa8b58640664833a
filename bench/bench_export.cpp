// Writing the export documents of an analysed video: all four formats (FCPXML,
// OpenTimelineIO, CMX 3600 EDL, CSV) of the labelled corpus' l02_h264_1080p25_2min.mp4
// (3002 frames, the cut list of a default analysis through the session), each through
// Vexlo::exportDocuments as vexlo-cli does it: the file's facts read once, each document
// built and written atomically beside the video (temporary file, fsync, rename). The parts
// are measured apart as well.
// Reference measured in the same run: the same four texts written atomically, without
// building them (the disk's part of the work).
//
//   bench_export [FILE] [benchmark options]   (VEXLO_SHARED: the shared folder, default /work/shared)

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Files.h"
#include "platform/kit/Prefs.h"
#include "platform/kit/UIServices.h"

namespace fs = std::filesystem;

namespace {

using Format = VexloPrefs::Export::Format;
using Kind = VexloPrefs::Export::Kind;

constexpr Format kFormats[] = {Format::fcpxml, Format::otio, Format::edl, Format::csv};

// Keeps the "Successfully Analyzed" notification out of the figures.
class QuietUI : public UIServices {
 public:
  void showNotification(const std::string&, const std::string&) override {}
};

Kind kindOf(const benchmark::State& state) { return state.range(0) ? Kind::timeline : Kind::markers; }

// What vexlo-cli --export-format fcpxml,otio,edl,csv does after the analysis.
void BM_ExportAllFourFormats(benchmark::State& state) {
  std::vector<std::pair<Format, fs::path>> documents;
  for (Format format : kFormats) documents.emplace_back(format, *Vexlo::exportUrl(format));
  for (auto _ : state) {
    for (bool written : Vexlo::exportDocuments(documents, kindOf(state)))
      if (!written) state.SkipWithError("a write failed");
  }
  state.counters["cuts"] = double(Vexlo::numberOfCuts());
}

// The parts: the file's facts (read once per export)...
void BM_ReadFileFacts(benchmark::State& state) {
  const fs::path video = *Vexlo::videoUrl();
  for (auto _ : state) benchmark::DoNotOptimize(ExportMedia::fromFile(video, video));
}

// ...the four documents built, without writing...
void BM_BuildAllFourFormats(benchmark::State& state) {
  const fs::path video = *Vexlo::videoUrl();
  ExportMedia media = *ExportMedia::fromFile(video, video);
  media.fps = Vexlo::analysis()->fps;
  std::vector<ExportCut> cuts;
  for (const VexloCutRef& cut : Vexlo::cuts())
    if (cut->inForce()) cuts.push_back({cut->time, 5.0f, "threshold"});
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (Format format : kFormats) {
      const std::string text = VexloExport::exportDocument(format, kindOf(state), media, cuts, "");
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.counters["bytes"] = double(bytes) / double(state.iterations());
}

// ...and the four texts written atomically (the disk's part; the reference).
void BM_ReferenceAtomicWritesOnly(benchmark::State& state) {
  std::vector<std::pair<fs::path, std::string>> documents;
  for (Format format : kFormats) {
    const fs::path url = *Vexlo::exportUrl(format);
    Vexlo::exportDocument(format, kindOf(state));
    std::string text;
    if (FILE* f = std::fopen(url.c_str(), "rb")) {
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    documents.emplace_back(url, std::move(text));
  }
  for (auto _ : state) {
    for (const auto& [url, text] : documents)
      if (!fu_writeFileAtomically(url, text)) state.SkipWithError("a write failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* shared = std::getenv("VEXLO_SHARED");
  fs::path file = fs::path(shared && *shared ? shared : "/work/shared") / "corpus/labelled/l02_h264_1080p25_2min.mp4";
  if (argc > 1 && argv[1][0] != '-') {
    file = argv[1];
    --argc;
    ++argv;
  }
  if (!fs::exists(file)) {
    std::fprintf(stderr, "bench_export: %s not found (set VEXLO_SHARED)\n", file.c_str());
    return 1;
  }

  // A folder of our own: the documents go beside a link to the video, never beside the
  // corpus file; the default settings come from a store of our own.
  std::string dir = (fs::temp_directory_path() / "vexlo-bench-export-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  const fs::path video = fs::path(dir) / file.filename();
  fs::create_symlink(fs::absolute(file), video);
  prefs_setStoreFile(fs::path(dir) / "prefs.json");
  qxSetLogEnabled(false);
  setUIServices(std::make_shared<QuietUI>());

  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  std::promise<void> done;
  if (!Vexlo::startAnalysis(nullptr, [&] { done.set_value(); })) return 1;
  done.get_future().wait();
  std::printf("# %s analysed (faster, one thread): %d cuts in force; documents written to %s\n",
              file.filename().c_str(), Vexlo::numberOfCuts(), dir.c_str());
  std::fflush(stdout);

  // Argument 0: markers, 1: timeline.
  benchmark::RegisterBenchmark("BM_ExportAllFourFormats", BM_ExportAllFourFormats)
      ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadFileFacts", BM_ReadFileFacts)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BuildAllFourFormats", BM_BuildAllFourFormats)
      ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReferenceAtomicWritesOnly", BM_ReferenceAtomicWritesOnly)
      ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Vexlo::resetForTests();
  prefs_setStoreFile({});
  fs::remove_all(dir);
  return 0;
}
