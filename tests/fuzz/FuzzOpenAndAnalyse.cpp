// libFuzzer target over what opening and analysing a video does with its bytes: the probes of
// the open-video path, then the analysis run the session would start (faster or detailed,
// chosen by the input). It must not crash or hang (libFuzzer's -timeout), and a run that
// counts as readable must have decoded at least one frame: no success without frames.
//
// Inputs that claim more than kMaxFrames frames are probed but not analysed, so that one
// input costs milliseconds, not the length of a long movie.

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/QXMovieAnalysis.h"
#include "platform/media/MU.h"

namespace {

constexpr double kMaxFrames = 150;

const std::filesystem::path& inputFile() {
  static const std::filesystem::path file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern) / "input.mov";
  }();
  return file;
}

}  // namespace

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
  if (!rate || !(*rate > 0) || !(duration > 0) || duration * *rate > kMaxFrames) return 0;

  QXMovieAnalysis analysis(file, std::nullopt);
  std::atomic<std::int64_t> decoded{0};
  analysis.setFrameListener([&decoded](std::int64_t, const QXImage&) { decoded.fetch_add(1); });
  if (size % 2 == 0) {
    analysis.calcDifferencesWithSkip(10, 10.0f);
  } else {
    analysis.calcDifferencesFlat();
  }
  if (!analysis.framesUnreadable() && decoded.load() == 0) {
    std::fprintf(stderr, "a run without a decoded frame counts as readable (%lld pairs, %lld without print)\n",
                 static_cast<long long>(analysis.pairsMeasured()),
                 static_cast<long long>(analysis.pairsWithoutPrint()));
    std::abort();
  }
  return 0;
}
