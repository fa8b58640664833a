// A 20-minute film through the session as the desktop app runs it: l02 joined ten times
// (FFmpeg's concat demuxer, stream copy, into the temporary folder; 30,020 frames), the
// detailed method on two workers. It reports the run's wall time, how much of it the
// "Post Analysis..." step takes (from that report to the completion), the resident memory
// and the live heap when a quarter of the frames and all of them are measured (growth per
// frame between the two), the peak resident memory of the run, and how long the cut list's
// background fetch then takes to bring the pictures its candidates lack.
//
//   bench_longfilm [VIDEO] [COPIES]   (default: the labelled corpus' l02, 10 copies)
//
// The run happens in a child process of its own (fork, then wait4's rusage), so the peak
// resident memory belongs to it alone.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Dispatch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

double heapMB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The film: COPIES times VIDEO, joined without re-encoding. Made once per size and name.
fs::path joinedFilm(const fs::path& video, int copies) {
  const fs::path dir = fs::temp_directory_path();
  const fs::path film = dir / (video.stem().string() + "_x" + std::to_string(copies) + "_bench.mp4");
  if (fs::exists(film) && fs::file_size(film) > 0) return film;
  const fs::path list = dir / (video.stem().string() + "_bench_concat.txt");
  {
    std::ofstream out(list);
    for (int k = 0; k < copies; ++k) out << "file '" << fs::absolute(video).string() << "'\n";
  }
  const fs::path part = film.string() + ".part.mp4";
  const std::string command = "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list.string() +
                              "' -c copy '" + part.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  fs::rename(part, film);
  fs::remove(list);
  return film;
}

// What the child reports back through its pipe.
struct Report {
  bool ok = false;
  std::int64_t frames = 0;
  std::int64_t cuts = 0;
  std::int64_t cutsWithPictures = 0;  // when the run completed
  double wall = 0;          // start to completion
  double postAnalysis = 0;  // "Post Analysis..." to completion
  double fetch = 0;         // completion to every candidate's pictures present
  double rssQuarter = 0, rssEnd = 0, heapQuarter = 0, heapEnd = 0;
  double peakRun = 0;    // peak resident memory up to the completion
  double peakFetch = 0;  // and after the background fetch
  double rssDone = 0;    // resident memory at the completion
  double pictureMB = 0;  // the thumbnails the analysis kept
  std::int64_t pictures = 0;
  std::int64_t framesQuarter = 0, framesEnd = 0;
};

class Progress : public QXProgress {
 public:
  explicit Progress(std::int64_t frames) : frames_(frames) {}
  void progress(double fraction, const std::string& text) override {
    const auto now = Clock::now();
    if (text == "Post Analysis...") {
      postAt = now;
      if (report.rssEnd == 0) sample(report.rssEnd, report.heapEnd, report.framesEnd, fraction);
      return;
    }
    if (report.rssQuarter == 0 && fraction >= 0.25)
      sample(report.rssQuarter, report.heapQuarter, report.framesQuarter, fraction);
    if (fraction >= 0.999 && report.rssEnd == 0)
      sample(report.rssEnd, report.heapEnd, report.framesEnd, fraction);
  }
  Report report;
  Clock::time_point postAt;

 private:
  void sample(double& rss, double& heap, std::int64_t& frames, double fraction) {
    rss = residentMB();
    heap = heapMB();
    frames = std::int64_t(fraction * double(frames_));
  }
  std::int64_t frames_;
};

void runChild(const fs::path& film, int fd) {
  XMain::markCurrentThreadAsMain();
  Vexlo::setPrefsOverride([](VexloPrefs& prefs) {
    prefs.analysis.analysis = VexloPrefs::Analysis::Method::detailed;
    prefs.analysis.multithread = true;
    prefs.analysis.nThreads = 2;
  });
  Vexlo::setAutomaticRetry(false);
  Vexlo::setVideoUrl(film);
  Vexlo::setSourceVideoUrl(film);
  const double duration = Vexlo::duration().value_or(0);
  const double fps = Vexlo::frameRate().value_or(0);
  Progress progress(std::int64_t(duration * fps));
  const auto start = Clock::now();
  Clock::time_point end;
  const bool started = Vexlo::startAnalysis(&progress, [&] {
    end = Clock::now();
    XMain::quit();
  });
  Report& r = progress.report;
  if (started) {
    XMain::runLoop();
    r.wall = std::chrono::duration<double>(end - start).count();
    r.peakRun = peakResidentMB();
    r.rssDone = residentMB();
    r.postAnalysis = std::chrono::duration<double>(end - progress.postAt).count();
    const auto cuts = Vexlo::cuts();
    r.cuts = std::int64_t(cuts.size());
    for (const VexloCutRef& cut : cuts) r.cutsWithPictures += cut->hasFrameImages();
    if (const auto analysis = Vexlo::analysis()) {
      r.frames = analysis->frameN;
      r.pictures = std::int64_t(analysis->candidatePictureCount());
      r.pictureMB = double(analysis->candidatePictureBytes()) / (1024.0 * 1024.0);
    }
    const auto fetchStart = Clock::now();
    VexloCutPictures::waitUntilIdle(600);
    r.fetch = std::chrono::duration<double>(Clock::now() - fetchStart).count();
    r.peakFetch = peakResidentMB();
    r.ok = !Vexlo::analysisFailure();
  }
  [[maybe_unused]] const ssize_t n = write(fd, &r, sizeof r);
}

}  // namespace

int main(int argc, char** argv) {
  const char* shared = std::getenv("VEXLO_SHARED");
  const fs::path video = argc > 1 ? fs::path(argv[1])
                                  : fs::path(shared ? shared : "../shared") /
                                        "corpus/labelled/l02_h264_1080p25_2min.mp4";
  const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const fs::path film = joinedFilm(video, copies);
  if (film.empty()) {
    std::fprintf(stderr, "bench_longfilm: could not join %s with ffmpeg\n", video.c_str());
    return 1;
  }
  std::printf("bench_longfilm: %s (%d x %s), detailed, 2 workers\nload average at the start: %s\n",
              film.filename().c_str(), copies, video.filename().c_str(), loadAverage().c_str());

  std::fflush(stdout);  // the child must not print it again
  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    runChild(film, fds[1]);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  Report r;
  std::size_t got = 0;
  while (got < sizeof r) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != sizeof r || !r.ok) {
    std::printf("the run failed\n");
    return 1;
  }
  const double peak = double(usage.ru_maxrss) / 1024.0;
  const double cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
                     double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
  const double frames = double(r.framesEnd - r.framesQuarter);
  const double rssGrowth = frames > 0 ? (r.rssEnd - r.rssQuarter) * 1024.0 / frames : 0;
  const double heapGrowth = frames > 0 ? (r.heapEnd - r.heapQuarter) * 1024.0 / frames : 0;
  std::printf("%lld frames, %lld candidates at the default threshold, %lld with both pictures at "
              "the completion\n",
              (long long)r.frames, (long long)r.cuts, (long long)r.cutsWithPictures);
  std::printf("run wall %.1f s, CPU %.1f s (the whole child)\n", r.wall, cpu);
  std::printf("\"Post Analysis...\" to completion: %.2f s = %.2f %% of the run's wall time  "
              "(target <= 2 %%: %s)\n",
              r.postAnalysis, 100.0 * r.postAnalysis / r.wall,
              r.postAnalysis <= 0.02 * r.wall ? "met" : "NOT met");
  std::printf("peak resident memory: %.1f MB  (target <= 160: %s)\n", peak,
              peak <= 160 ? "met" : "NOT met");
  std::printf("  up to the completion %.1f MB (resident then %.1f MB); with the background fetch %.1f MB\n",
              r.peakRun, r.rssDone, r.peakFetch);
  std::printf("resident %.1f -> %.1f MB, live heap %.1f -> %.1f MB, frames %lld -> %lld\n",
              r.rssQuarter, r.rssEnd, r.heapQuarter, r.heapEnd, (long long)r.framesQuarter,
              (long long)r.framesEnd);
  std::printf("growth per frame: %.2f KB resident, %.2f KB live heap  (target < 1.5: %s)\n",
              rssGrowth, heapGrowth, rssGrowth < 1.5 ? "met" : "NOT met");
  std::printf("thumbnails kept at the completion: %lld, %.1f MB (%.2f KB a frame)\n",
              (long long)r.pictures, r.pictureMB, r.frames > 0 ? r.pictureMB * 1024.0 / double(r.frames) : 0);
  std::printf("background fetch of the missing pictures after the completion: %.2f s\n", r.fetch);
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}
