// Rebuilding the cut list after an analysis (what happens at every threshold change):
// Vexlo::computeCuts on the labelled corpus' l02_h264_1080p25_2min.mp4 (1080p long-GOP H.264,
// 3002 frames, 66 cuts), analysed once with the default settings through the session.
// Reference measured in the same run: the same candidates' two frames each fetched by seeking
// a fresh frame generator, which is what the rebuild would cost without the thumbnails the
// analysis keeps.
//
//   bench_cuts [FILE] [benchmark options]   (VEXLO_SHARED: the shared folder, default /work/shared)

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Prefs.h"
#include "platform/kit/UIServices.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace fs = std::filesystem;

namespace {

fs::path gFile;

// Keeps the "Successfully Analyzed" notification out of the figures.
class QuietUI : public UIServices {
 public:
  void showNotification(const std::string&, const std::string&) override {}
};

// The candidates computeCuts asks images for: the samples at or above the live threshold.
std::vector<double> candidateTimes() {
  std::vector<double> times;
  for (const QXDeltaFrame& d : Vexlo::analysis()->deltaframes->getDeltaframesAbove(Vexlo::threshold()))
    times.push_back(d.time);
  return times;
}

void BM_ComputeCuts(benchmark::State& state) {
  for (auto _ : state) Vexlo::computeCuts();
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  std::size_t withImages = 0;
  for (const VexloCutRef& cut : cuts) withImages += cut->currentFrameImage() && cut->previousFrameImage();
  state.counters["candidates"] = double(candidateTimes().size());
  state.counters["cuts"] = double(cuts.size());
  state.counters["cuts_with_images"] = double(withImages);
}

void BM_ReferenceSeekingEachFrame(benchmark::State& state) {
  const std::vector<double> times = candidateTimes();
  const double fps = Vexlo::analysis()->fps;
  std::size_t images = 0;
  for (auto _ : state) {
    QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(gFile), 0.0);
    for (double t : times) {
      images += generator.image(t).has_value();
      images += generator.image(t - 1.0 / fps).has_value();
    }
  }
  state.counters["images"] = double(images) / double(state.iterations());
}

double secondsOf(const std::function<void()>& block) {
  const auto start = std::chrono::steady_clock::now();
  block();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* shared = std::getenv("VEXLO_SHARED");
  gFile = fs::path(shared && *shared ? shared : "/work/shared") / "corpus/labelled/l02_h264_1080p25_2min.mp4";
  if (argc > 1 && argv[1][0] != '-') {
    gFile = argv[1];
    --argc;
    ++argv;
  }
  if (!fs::exists(gFile)) {
    std::fprintf(stderr, "bench_cuts: %s not found (set VEXLO_SHARED)\n", gFile.c_str());
    return 1;
  }

  // The default settings, from a store of our own (the user's stays untouched).
  std::string dir = (fs::temp_directory_path() / "vexlo-bench-cuts-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  prefs_setStoreFile(fs::path(dir) / "prefs.json");
  qxSetLogEnabled(false);
  setUIServices(std::make_shared<QuietUI>());

  Vexlo::setVideoUrl(gFile);
  Vexlo::setSourceVideoUrl(gFile);
  std::promise<void> done;
  double analysisSeconds = 0;
  analysisSeconds = secondsOf([&] {
    if (!Vexlo::startAnalysis(nullptr, [&] { done.set_value(); })) std::exit(1);
    done.get_future().wait();
  });
  std::printf("# %s analysed in %.1f s (faster, one thread); %zu candidates at threshold %.1f, %d cuts\n",
              gFile.filename().c_str(), analysisSeconds, candidateTimes().size(), Vexlo::threshold(),
              Vexlo::numberOfCuts());

  const double rebuild = secondsOf([] { Vexlo::computeCuts(); });
  const double reference = secondsOf([] {
    QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(gFile), 0.0);
    const double fps = Vexlo::analysis()->fps;
    for (double t : candidateTimes()) {
      generator.image(t);
      generator.image(t - 1.0 / fps);
    }
  });
  std::printf("# computeCuts once: %.4f s (target <= 0.2 s); fetching each candidate's frame and the one before\n"
              "# from a fresh generator instead (in that order, as the rebuild asks): %.2f s (%.0fx)\n",
              rebuild, reference, reference / rebuild);
  std::fflush(stdout);

  benchmark::RegisterBenchmark("BM_ComputeCuts", BM_ComputeCuts)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReferenceSeekingEachFrame", BM_ReferenceSeekingEachFrame)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Vexlo::resetForTests();
  prefs_setStoreFile({});
  fs::remove_all(dir);
  return 0;
}
