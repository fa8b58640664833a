// libFuzzer target over what opening and analysing a video does with its bytes: the probes of
// the open-video path, then an analysis run as the session starts it (the faster run, or the
// detailed one, chosen by the input). It must not crash or hang (libFuzzer's -timeout), and a
// run that counts as readable must have decoded at least one frame: no success without frames.
// The export of a readable input then goes through a symbolic link to the input: the link is
// replaced (or, with the input named, the write refused) and the input's bytes never change.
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
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "TimingMutator.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/VexloExport.h"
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

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The CSV of the input written to a link that points at it, with and without the input named
// as the file never to replace: either way the input keeps its bytes.
void exportThroughALinkToTheInput(const std::filesystem::path& file, const std::string& bytes) {
  const std::optional<ExportMedia> media = ExportMedia::fromFile(file, file);
  if (!media) return;
  const std::string csv = VexloExport::exportDocument(VexloExport::Format::csv,
                                                      VexloExport::Kind::markers, *media, {}, "");
  const std::filesystem::path link = file.parent_path() / "input.csv";
  for (const bool named : {true, false}) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(file.filename(), link, ec);
    std::error_code why;
    const bool written = VexloExport::writeDocument(csv, link, &why, named ? std::vector{file}
                                                                          : std::vector<std::filesystem::path>{});
    if (readAll(file) != bytes || written == named ||
        (written && !std::filesystem::is_regular_file(std::filesystem::symlink_status(link)))) {
      std::fprintf(stderr, "an export through a link to the input changed it (%s)\n", why.message().c_str());
      std::abort();
    }
  }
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
  if (!analysis.framesUnreadable())
    exportThroughALinkToTheInput(file, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
