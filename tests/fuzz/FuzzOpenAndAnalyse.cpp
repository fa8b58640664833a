// libFuzzer target over what opening and analysing a video does with its bytes: the probes of
// the open-video path, then an analysis run as the session starts it (the faster run, or the
// detailed one, chosen by the input). It must not crash or hang (libFuzzer's -timeout), and a
// run that counts as readable must have decoded at least one frame: no success without frames.
//
// So that one input costs a fraction of a second under the sanitizers, the faster run is held
// to the first kMaxFrames frames by an In/Out range, and the detailed run (which measures the
// whole movie) is taken only for movies of at most kMaxFrames frames.

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "TimingMutator.h"
#include "analysis/QXMovieAnalysis.h"
#include "platform/media/MU.h"

namespace {

constexpr double kMaxFrames = 24;

const std::filesystem::path& inputFile() {
  static const std::filesystem::path file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern) / "input.mov";
  }();
  return file;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// One mutation in four edits the time tables (TimingMutator.h); the rest are libFuzzer's.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 4 == 0 && fuzz::mutateTiming(data, size, random)) return size;
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& file = inputFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out.flush()) std::abort();
  }

  // What opening a video asks of it.
  (void)MU::getVideoInfo(file);
  (void)MU::getVideoStartTime(file);
  const std::optional<float> rate = MU::getFrameRate(file);
  const double duration = MU::getVideoDuration(file);
  if (!rate || !(*rate > 0) || !(duration > 0)) return 0;

  const bool detailed = size % 2 == 1 && duration * *rate <= kMaxFrames;
  std::optional<QXTimeRange> range;
  if (!detailed) range = QXTimeRange{0.0, std::min(duration, kMaxFrames / *rate)};
  QXMovieAnalysis analysis(file, range);
  std::atomic<std::int64_t> decoded{0};
  analysis.setFrameListener([&decoded](std::int64_t, const QXImage&) { decoded.fetch_add(1); });
  if (detailed) {
    analysis.calcDifferencesFlat();
  } else {
    analysis.calcDifferencesWithSkip(5, 10.0f);
  }
  if (!analysis.framesUnreadable() && decoded.load() == 0) {
    std::fprintf(stderr, "a run without a decoded frame counts as readable (%lld pairs, %lld without print)\n",
                 static_cast<long long>(analysis.pairsMeasured()),
                 static_cast<long long>(analysis.pairsWithoutPrint()));
    std::abort();
  }
  return 0;
}
