// Speed and memory of the four analysis runs on one file, beside FFmpeg decoding the same
// file in the same run (`ffmpeg -threads 1 -i FILE -f null -` and `-threads 2`), and
// `-skip_loop_filter all` with one thread: decoding as the analysis readers decode, which
// splits a run's CPU into what decoding alone costs and what the analysis adds.
//
//   bench_analysis [FILE]     (default: the labelled corpus' l02_h264_1080p25_2min.mp4)
//
// Every figure comes from a child process of its own (fork, then wait4's rusage), so CPU
// time and peak resident memory belong to that run alone. The faster-versus-detailed figure
// is taken on an intra-only ProRes 422 copy of the file, made once into the temporary folder.
// VEXLO_BENCH_ROUNDS (default 3) sets how many interleaved rounds the references get.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "analysis/QXMovieAnalysis.h"
#include "platform/media/MU.h"

namespace {

namespace fs = std::filesystem;

struct Figures {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  double peakMB = 0;
  bool ok = false;
};

// What a child analysis reports back through its pipe.
struct ChildReport {
  std::int64_t frames = 0;
  std::int64_t samples = 0;
  double rssQuarterMB = 0;  // resident memory when a quarter of the frames were measured
  double rssEndMB = 0;
  double heapQuarterMB = 0;  // bytes the allocator hands out (live data), at the same points
  double heapEndMB = 0;
  std::int64_t framesAtQuarter = 0;
  std::int64_t framesAtEnd = 0;
  std::int64_t cutsAbove3 = 0;     // samples at or above the default threshold 3.0
  std::int64_t cutsWithImages = 0;  // of those, how many have both candidate images
  std::uint64_t decoded = 0;
};

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs body in a child process and measures it; the child may write a report.
Figures measureChild(const std::function<void(int fd)>& body, ChildReport* report) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  ChildReport r;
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
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  f.peakMB = double(usage.ru_maxrss) / 1024.0;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (report && got == sizeof r) *report = r;
  return f;
}

// skipLoopFilter: decode as the analysis readers do (without the in-loop deblocking
// filter), the least decoding a run can cost.
Figures measureFfmpeg(const fs::path& file, int threads, bool skipLoopFilter = false) {
  return measureChild(
      [&](int) {
        const std::string t = std::to_string(threads);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const char* skip = skipLoopFilter ? "all" : "default";
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-threads", t.c_str(),
               "-skip_loop_filter", skip, "-i", file.c_str(), "-f", "null", "-",
               static_cast<char*>(nullptr));
        _exit(127);
      },
      nullptr);
}

enum class Run { Flat, FlatMT, Skip, SkipMT };

const char* runName(Run r) {
  switch (r) {
    case Run::Flat: return "detailed, 1 thread";
    case Run::FlatMT: return "detailed, 2 workers";
    case Run::Skip: return "faster (10), 1 thread";
    case Run::SkipMT: return "faster (10), pool of 2";
  }
  return "";
}

// Notes the resident memory once a quarter of the frames is done.
class QuarterProgress : public QXProgress {
 public:
  explicit QuarterProgress(ChildReport& r) : report_(r) {}
  void progress(double fraction, const std::string&) override {
    if (fraction >= 0.25 && !noted_.exchange(true)) {
      report_.rssQuarterMB = residentMB();
      report_.heapQuarterMB = heapMB();
    }
  }

 private:
  ChildReport& report_;
  std::atomic<bool> noted_{false};
};

Figures measureRun(const fs::path& file, Run run, ChildReport* report) {
  return measureChild(
      [&](int fd) {
        ChildReport r;
        QXMovieAnalysis a(file, std::nullopt);
        QuarterProgress progress(r);
        switch (run) {
          case Run::Flat: a.calcDifferencesFlat(&progress); break;
          case Run::FlatMT: a.calcDifferencesFlatMultithread(2, &progress); break;
          case Run::Skip: a.calcDifferencesWithSkip(10, 10, &progress); break;
          case Run::SkipMT: {
            std::promise<void> done;
            a.calcDifferencesWithSkipMulithread(10, 10, 2, &progress, [&] { done.set_value(); });
            done.get_future().wait();
            break;
          }
        }
        r.frames = a.frameN;
        r.samples = std::int64_t(a.deltaframes->deltaframeList.size());
        r.rssEndMB = residentMB();
        r.heapEndMB = heapMB();
        r.framesAtQuarter = a.frameN / 4;
        r.framesAtEnd = a.frameN;
        r.decoded = a.fpoAnalysis.generator->framesDecoded();
        for (const auto& d : a.deltaframes->getDeltaframesAbove(3.0f)) {
          ++r.cutsAbove3;
          if (a.candidateImage(d.time) && a.candidateImage(d.time - 1 / a.fps)) ++r.cutsWithImages;
        }
        [[maybe_unused]] auto n = write(fd, &r, sizeof r);
      },
      report);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void line(const char* format, auto... args) {
  std::printf(format, args...);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* shared = std::getenv("VEXLO_SHARED");
  const fs::path corpus = fs::path(shared && *shared ? shared : "/work/shared") / "corpus/labelled";
  const fs::path file = argc > 1 ? fs::path(argv[1]) : corpus / "l02_h264_1080p25_2min.mp4";
  if (!fs::exists(file) || !MU::getExactFrameRate(file)) {
    std::fprintf(stderr, "bench_analysis: no readable video at %s\n", file.c_str());
    return 1;
  }
  const auto rate = *MU::getExactFrameRate(file);
  const auto frames = std::int64_t(MU::getVideoDuration(file) * rate.value());
  line("bench_analysis: %s\n%lld frames at %lld/%lld fps, %u cores, load average %s\n\n",
       file.c_str(), (long long)frames, (long long)rate.num, (long long)rate.den,
       std::thread::hardware_concurrency(), loadAverage().c_str());

  // The machine may be shared: the references and the runs they are compared with are
  // measured in interleaved rounds, and each keeps its best (lowest) wall and CPU time.
  const char* roundsText = std::getenv("VEXLO_BENCH_ROUNDS");
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 3);
  const auto keepBest = [](Figures& best, const Figures& f, bool first) {
    if (first) {
      best = f;
      return;
    }
    best.wall = std::min(best.wall, f.wall);
    best.cpu = std::min(best.cpu, f.cpu);
    best.peakMB = std::max(best.peakMB, f.peakMB);
    best.ok = best.ok && f.ok;
  };

  Figures ff1, floor1, figures[4];
  ChildReport reports[4];
  for (int round = 0; round < rounds; ++round) {
    Figures f = measureFfmpeg(file, 1);
    keepBest(ff1, f, round == 0);
    keepBest(floor1, measureFfmpeg(file, 1, true), round == 0);
    ChildReport r;
    const Figures flat = measureRun(file, Run::Flat, &r);
    keepBest(figures[int(Run::Flat)], flat, round == 0);
    if (round == 0) reports[int(Run::Flat)] = r;
    const Figures mt = measureRun(file, Run::FlatMT, &reports[int(Run::FlatMT)]);
    keepBest(figures[int(Run::FlatMT)], mt, round == 0);
    line("round %d (load %s): ffmpeg -threads 1 %.2f s CPU; detailed %.2f s CPU (%.2fx), wall "
         "%.2f s; 2 workers wall %.2f s (%.2fx)\n",
         round + 1, loadAverage().c_str(), f.cpu, flat.cpu, flat.cpu / f.cpu, flat.wall, mt.wall,
         mt.wall / flat.wall);
  }
  const Figures ff2 = measureFfmpeg(file, 2);
  for (Run r : {Run::Skip, Run::SkipMT}) figures[int(r)] = measureRun(file, r, &reports[int(r)]);

  line("\nbest of %d rounds for ffmpeg -threads 1 and the detailed runs; one run for the others\n",
       rounds);
  line("%-28s %9s %8s %8s %9s %8s %9s\n", "", "frames/s", "wall s", "CPU s", "peak MB", "CPU/ff1",
       "CPU/wall");
  for (auto [name, f] : {std::pair{"ffmpeg -threads 1", ff1}, std::pair{"ffmpeg -threads 2", ff2},
                         std::pair{"  same, no loop filter (1)", floor1}})
    line("%-28s %9.1f %8.2f %8.2f %9.1f %8.2f %9.2f\n", name, double(frames) / f.wall, f.wall,
         f.cpu, f.peakMB, f.cpu / ff1.cpu, f.cpu / f.wall);
  for (Run r : {Run::Flat, Run::FlatMT, Run::Skip, Run::SkipMT}) {
    const Figures& f = figures[int(r)];
    line("%-28s %9.1f %8.2f %8.2f %9.1f %8.2f %9.2f%s\n", runName(r), double(frames) / f.wall,
         f.wall, f.cpu, f.peakMB, f.cpu / ff1.cpu, f.cpu / f.wall, f.ok ? "" : "  (FAILED)");
  }

  const ChildReport& flat = reports[int(Run::Flat)];
  const double growthKB = (flat.rssEndMB - flat.rssQuarterMB) * 1024.0 /
                          double(std::max<std::int64_t>(1, flat.framesAtEnd - flat.framesAtQuarter));
  line("\nFigures (targets in brackets)\n");
  line("detailed 1 thread CPU / ffmpeg -threads 1 CPU:  %.2f  (<= 0.80)\n",
       figures[0].cpu / ff1.cpu);
  line("  decoding alone as the run decodes (no loop filter): %.2f; the run's own work: %.2f\n",
       floor1.cpu / ff1.cpu, (figures[0].cpu - floor1.cpu) / ff1.cpu);
  line("detailed 2 workers wall / detailed 1 thread:    %.2f  (<= 0.60)\n",
       figures[1].wall / figures[0].wall);
  double peak = 0;
  for (const auto& f : figures) peak = std::max(peak, f.peakMB);
  line("peak resident memory of any run:               %.1f MB  (<= 200)\n", peak);
  line("resident growth per frame, 25%% -> 100%%:        %.2f KB  (< 2)\n", growthKB);
  line("  of which live heap data:                      %.2f KB\n",
       (flat.heapEndMB - flat.heapQuarterMB) * 1024.0 /
           double(std::max<std::int64_t>(1, flat.framesAtEnd - flat.framesAtQuarter)));
  line("frames decoded by the detailed run:             %llu of %lld\n",
       (unsigned long long)flat.decoded, (long long)frames);
  for (Run r : {Run::Flat, Run::Skip})
    line("%-24s samples >= 3.0: %lld, with both candidate images: %lld\n", runName(r),
         (long long)reports[int(r)].cutsAbove3, (long long)reports[int(r)].cutsWithImages);

  // The faster method against the detailed one on an intra-only copy.
  const fs::path prores = fs::temp_directory_path() / (file.stem().string() + "_bench_prores422.mov");
  if (!fs::exists(prores)) {
    line("\nmaking the ProRes 422 copy %s ...\n", prores.c_str());
    const fs::path partial = prores.string() + ".part.mov";
    fs::remove(partial);
    if (!MU::convertToProRes422Sync(file, partial)) {
      line("ProRes copy failed\n");
      return 1;
    }
    fs::rename(partial, prores);
  }
  line("\nProRes 422 copy: %s\n", prores.c_str());
  Figures pr[4];
  ChildReport prReports[4];
  const int proresRounds = std::max(1, rounds - 1);
  for (int round = 0; round < proresRounds; ++round) {
    for (Run r : {Run::Flat, Run::Skip}) {
      const Figures f = measureRun(prores, r, &prReports[int(r)]);
      keepBest(pr[int(r)], f, round == 0);
    }
    line("round %d (load %s): detailed wall %.2f s, faster wall %.2f s\n", round + 1,
         loadAverage().c_str(), pr[0].wall, pr[2].wall);
  }
  for (Run r : {Run::FlatMT, Run::SkipMT}) pr[int(r)] = measureRun(prores, r, &prReports[int(r)]);
  for (Run r : {Run::Flat, Run::FlatMT, Run::Skip, Run::SkipMT}) {
    const int i = int(r);
    line("%-28s %9.1f %8.2f %8.2f %9.1f %8s %9.2f   decoded %llu%s\n", runName(r),
         double(frames) / pr[i].wall, pr[i].wall, pr[i].cpu, pr[i].peakMB, "", pr[i].cpu / pr[i].wall,
         (unsigned long long)prReports[i].decoded, pr[i].ok ? "" : "  (FAILED)");
  }
  line("faster / detailed wall, 1 thread:               %.2f  (<= 0.50)\n", pr[2].wall / pr[0].wall);
  line("faster / detailed CPU, 1 thread:                %.2f\n", pr[2].cpu / pr[0].cpu);
  line("faster pool / detailed 2 workers wall:          %.2f\n", pr[3].wall / pr[1].wall);
  line("\nload average at the end: %s\n", loadAverage().c_str());
  return 0;
}
