// bench_decode [VIDEO [ROUNDS]]: CPU time of reading a movie through the frame generator, as
// ratios against `ffmpeg -threads 1 -i VIDEO -f null -` measured in the same run.
//
//   1. every frame through the generator, each shrunk to 32 pixels wide, with and
//      without the decoder's loop filter, against the one-thread ffmpeg decode;
//   2. 100 requests in ascending order spread over the movie, against one sequential
//      read of every frame through the generator.
//
// VIDEO defaults to $VEXLO_SHARED/corpus/labelled/l02_h264_1080p25_2min.mp4, ROUNDS to 2.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/media/MU.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace {

// Turns a rusage time into seconds, e.g. 2 s and 500000 µs give 2.5.
double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// User plus system CPU of this process so far, across all its threads; readFrames takes the
// difference before and after its work, so a waited-for ffmpeg child does not count here.
double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the program and its children; negative when it did not run or failed.
double childCpu(const std::vector<std::string>& argv) {
  // execvp needs a null-terminated array of char pointers; they point into argv's strings, which
  // outlive the call.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // When execvp returns, the program could not be started: the child leaves with 127, which the
    // parent reads as a non-zero exit and turns into -1.
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the child's own rusage; a signal or a non-zero exit gives -1, which main treats
  // as ffmpeg not having run.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// std::to_chars writes the value with exactly that many decimals, e.g. 1.5 with 2 gives "1.50".
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                               decimals);
  return std::string(buffer, r.ptr);
}

// In main's totals, cpu, images and missing are summed over the rounds, while decoded and seeks
// hold only the last round's counts.
struct Run {
  double cpu = 0;
  std::int64_t images = 0, missing = 0;
  std::uint64_t decoded = 0, seeks = 0;
};

// Requests the given frames in order, shrinking each image to 32 pixels wide.
Run readFrames(const std::filesystem::path& video, const std::vector<std::int64_t>& frames,
               bool skipLoopFilter) {
  QXMovieUtilsImageGenerator::Options options;
  options.skipLoopFilter = skipLoopFilter;
  // Taken before the generator exists, so opening the movie and setting up the decoder count
  // toward the CPU.
  const double start = processCpu();
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(video), std::nullopt, options);
  const double fps = generator.frameRate().value();
  Run run;
  for (std::int64_t f : frames) {
    // Frame f is requested at time f / fps, e.g. frame 50 at 25 fps is 2.0 s.
    const auto image = generator.image(double(f) / fps);
    if (!image) {
      ++run.missing;
      continue;
    }
    // Keeps the aspect ratio, rounded and at least 1: 1920 x 1080 gives 32 * 1080 / 1920 = 18,
    // plus 0.5, truncated to 18.
    const int height = std::max(1, int(32.0 * image->height() / image->width() + 0.5));
    if (!image->resized(32, height).isNull()) ++run.images;
  }
  run.cpu = processCpu() - start;
  run.decoded = generator.framesDecoded();
  run.seeks = generator.seeks();
  return run;
}

std::string describe(const Run& r) {
  return fixed(r.cpu, 2) + " s CPU (" + std::to_string(r.images) + " images, " +
         std::to_string(r.decoded) + " frames decoded, " + std::to_string(r.seeks) + " seeks" +
         (r.missing ? ", " + std::to_string(r.missing) + " MISSING" : "") + ")";
}

std::string verdict(double ratio, double target) {
  return ratio <= target ? "meets target <= " + fixed(target, 2)
                         : "MISSES target <= " + fixed(target, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path video;
  // At least one round; a non-numeric ROUNDS parses as 0 and becomes 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  if (argc > 1) {
    video = argv[1];
  } else {
    const char* shared = std::getenv("VEXLO_SHARED");
    video = std::filesystem::path(shared ? shared : "../shared") / "corpus" / "labelled" /
            "l02_h264_1080p25_2min.mp4";
  }
  const auto info = MU::getVideoInfo(video);
  if (!info) {
    std::cerr << "bench_decode: cannot read " << video << "\n";
    return 1;
  }
  std::cout << "video: " << video.filename().string() << ", " << info->codec << " "
            << info->width << "x" << info->height << ", " << info->frameCount << " frames at "
            << info->frameRate.num << "/" << info->frameRate.den << "\n\n";

  // Indices 0 to frameCount - 1, one request per frame, for the sequential read.
  std::vector<std::int64_t> every(std::size_t(info->frameCount));
  for (std::int64_t f = 0; f < info->frameCount; ++f) every[std::size_t(f)] = f;
  std::vector<std::int64_t> spread;
  // Multiplied before dividing, so i = 0 gives frame 0 and i = 99 the last frame; with 3002
  // frames, i = 1 gives 3001 / 99 = 30. A movie with fewer than 100 frames repeats indices.
  for (int i = 0; i < 100; ++i) spread.push_back(i * (info->frameCount - 1) / 99);

  // The machine is shared: the measurements of a round run back to back, and the
  // ratios come from the sums over the rounds.
  double ffmpeg = 0;
  Run full, fullSkip, hundred, hundredSkip;
  // cpu, images and missing accumulate, while decoded and seeks are overwritten each round.
  auto add = [](Run& total, const Run& r) {
    total.cpu += r.cpu;
    total.images += r.images;
    total.missing += r.missing;
    total.decoded = r.decoded;
    total.seeks = r.seeks;
  };
  for (int round = 1; round <= rounds; ++round) {
    const double reference = childCpu({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                       "-i", video.string(), "-f", "null", "-"});
    // Catches the -1 from childCpu as well as a zero reading.
    if (reference <= 0) {
      std::cerr << "bench_decode: ffmpeg did not run\n";
      return 1;
    }
    // Each reading starts a fresh generator, so no decoded state carries over from one reading to
    // the next.
    const Run a = readFrames(video, every, false);
    const Run b = readFrames(video, every, true);
    const Run c = readFrames(video, spread, false);
    const Run d = readFrames(video, spread, true);
    std::cout << "round " << round << ": ffmpeg " << fixed(reference, 2) << " s, generator "
              << fixed(a.cpu, 2) << " s (" << fixed(a.cpu / reference, 3)
              << "x), without loop filter " << fixed(b.cpu, 2) << " s ("
              << fixed(b.cpu / reference, 3) << "x), 100 requests " << fixed(c.cpu, 2)
              << " s / " << fixed(d.cpu, 2) << " s\n";
    ffmpeg += reference;
    add(full, a);
    add(fullSkip, b);
    add(hundred, c);
    add(hundredSkip, d);
  }
  std::cout << "\nsums over " << rounds << " rounds\n";
  std::cout << "reference  ffmpeg -threads 1 -i VIDEO -f null -: " << fixed(ffmpeg, 2)
            << " s CPU\n";
  std::cout << "every frame, shrunk to 32 px, loop filter on:  " << describe(full) << "\n";
  std::cout << "every frame, shrunk to 32 px, loop filter off: " << describe(fullSkip) << "\n";
  std::cout << "100 ascending requests, loop filter on:        " << describe(hundred) << "\n";
  std::cout << "100 ascending requests, loop filter off:       " << describe(hundredSkip)
            << "\n(frames decoded and seeks are per run)\n\n";

  // The first pair divides by ffmpeg's CPU; the second compares the 100 requests with the
  // sequential read that has the same loop-filter setting, so a ratio under 1.0 means the spread
  // requests cost less than reading everything.
  const double rFull = full.cpu / ffmpeg, rSkip = fullSkip.cpu / ffmpeg;
  const double rHundred = hundred.cpu / full.cpu, rHundredSkip = hundredSkip.cpu / fullSkip.cpu;
  std::cout << "generator / ffmpeg, loop filter on:   " << fixed(rFull, 3) << "x  "
            << verdict(rFull, 0.9) << " (player readers)\n";
  std::cout << "generator / ffmpeg, loop filter off:  " << fixed(rSkip, 3) << "x  "
            << verdict(rSkip, 0.9) << " (analysis readers)\n";
  std::cout << "skipping the loop filter saves:       "
            << fixed(100 * (1 - fullSkip.cpu / full.cpu), 1) << " % of the generator's CPU\n";
  std::cout << "100 requests / sequential read, loop filter on:  " << fixed(rHundred, 3) << "x  "
            << verdict(rHundred, 1.0) << "\n";
  std::cout << "100 requests / sequential read, loop filter off: " << fixed(rHundredSkip, 3)
            << "x  " << verdict(rHundredSkip, 1.0) << "\n";
  // The exit status reflects only whether every request returned an image; missed targets still
  // exit with 0.
  const bool complete = full.missing + fullSkip.missing + hundred.missing + hundredSkip.missing == 0;
  return complete ? 0 : 1;
}
