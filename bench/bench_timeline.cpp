// bench_timeline [OPEN_VIDEO [SCRUB_VIDEO]]: the timeline strip, offscreen, as the app runs it.
//
//   1. a movie handed to the timeline pane (1280 points wide): time to the first thumbnail
//      (target < 1 s) and to the waveform (target < 2 s), against decoding the first frame
//      alone and against `ffmpeg -vn` writing the same WAV, both measured here; the longest
//      the main thread went without running its events meanwhile (target < 50 ms), against
//      the same measured over an idle stretch of equal length (the busy machine's share);
//   2. hover scrubbing while paused on a long-GOP file: for pointer moves to random times,
//      time until the video pane shows a picture of the new position (target < 0.2 s) and
//      the exact frame, against reading the key frame there alone.
//
// OPEN_VIDEO defaults to $VEXLO_SHARED/corpus/labelled/l02_h264_1080p25_2min.mp4 and
// SCRUB_VIDEO to s01_h264_1080p25_longgop.mp4 beside it.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include "controllers/MainWindow.h"
#include "controllers/QtUIServices.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "platform/media/ThumbnailReader.h"
#include "timeline/QXFilmStripView.h"
#include "timeline/QXFilmStripWAudioClip.h"
#include "timeline/QXSubsamples.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/PlayerView.h"
#include "views/QXVideoCanvas.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string fixed(double v, int digits) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(digits) << v;
  return out.str();
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Wall time of a program; negative when it failed.
double runWall(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? since(start) : -1;
}

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the events until every condition holds or the time is up; records when each first
// held (seconds from start, -1: never). Also records the longest pass through the events:
// as wall time, and as the main thread's own CPU time, which is what work on it costs (on
// a busy machine the wall time also counts the waits for a core).
struct Pump {
  double longestGap = 0;
  double longestCpu = 0;
  std::vector<double> until(const std::vector<std::function<bool()>>& conditions, double timeout,
                            Clock::time_point start) {
    std::vector<double> when(conditions.size(), -1);
    Clock::time_point last = Clock::now();
    double lastCpu = threadCpu();
    while (since(start) < timeout) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const Clock::time_point now = Clock::now();
      const double cpu = threadCpu();
      longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
      longestCpu = std::max(longestCpu, cpu - lastCpu);
      last = now;
      lastCpu = cpu;
      bool all = true;
      for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (when[i] < 0 && conditions[i]()) when[i] = since(start);
        all = all && when[i] >= 0;
      }
      if (all) break;
    }
    return when;
  }
  double until(const std::function<bool()>& pred, double timeout, Clock::time_point start) {
    return until(std::vector<std::function<bool()>>{pred}, timeout, start)[0];
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "vexlo-bench-timeline";
  std::filesystem::create_directories(scratch);
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  const char* sharedEnv = std::getenv("VEXLO_SHARED");
  const std::filesystem::path corpus =
      std::filesystem::path(sharedEnv ? sharedEnv : "../shared") / "corpus" / "labelled";
  const std::filesystem::path openVideo = argc > 1 ? argv[1] : corpus / "l02_h264_1080p25_2min.mp4";
  const std::filesystem::path scrubVideo = argc > 2 ? argv[2] : corpus / "s01_h264_1080p25_longgop.mp4";
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QtServices::install();
  std::cout << "load average at start: " << fixed(loadAverage(), 2) << "\n";

  // ---- 1. opening
  {
    // References: the first frame decoded alone, and ffmpeg writing the WAV.
    Clock::time_point refStart = Clock::now();
    const bool frameOk = MU::getFrameImage(openVideo, 0).has_value();
    const double firstFrameRef = since(refStart);
    const double ffmpegRef = runWall({"ffmpeg", "-v", "error", "-y", "-i", openVideo.string(), "-vn",
                                      "-acodec", "pcm_s16le", (scratch / "ref.wav").string()});
    std::filesystem::remove(scratch / "ref.wav");
    // The strip's reader alone: 12 thumbnails across the movie, one after the other.
    if (auto reader = media::ThumbnailReader::open(openVideo)) {
      std::vector<double> each, cpu;
      for (int i = 0; i < 12; ++i) {
        const Clock::time_point one = Clock::now();
        const double cpuStart = threadCpu();
        reader->keyFrameThumbnail(reader->duration() * i / 12, 171, 96);
        each.push_back(since(one));
        cpu.push_back(threadCpu() - cpuStart);
      }
      std::cout << "thumbnails alone (one reader, 12 across the movie): median " << fixed(median(each), 3)
                << " s wall, " << fixed(median(cpu), 3) << " s CPU; max " << fixed(maximum(each), 3) << " s wall\n";
    }
    // The waveform's two steps alone, one after the other.
    refStart = Clock::now();
    double cpuStart = threadCpu();
    const bool extracted = MU::extractAudio(openVideo, scratch / "parts.wav");
    const double extractAlone = since(refStart), extractCpu = threadCpu() - cpuStart;
    refStart = Clock::now();
    cpuStart = threadCpu();
    const auto readAlone = extracted ? QXSubsamples::loadNow(scratch / "parts.wav", 300) : nullptr;
    const double readSeconds = since(refStart), readCpu = threadCpu() - cpuStart;
    std::filesystem::remove(scratch / "parts.wav");
    std::cout << "waveform steps alone: extract " << fixed(extractAlone, 3) << " s wall ("
              << fixed(extractCpu, 3) << " s CPU), read and reduce " << fixed(readSeconds, 3) << " s wall ("
              << fixed(readCpu, 3) << " s CPU; " << (readAlone && readAlone->subsamples() ? readAlone->subsamples()->size() : 0)
              << " subsamples)\n";

    Vexlo_TimelineVC pane;
    pane.resize(1280, 96);
    pane.show();
    Pump idle;
    idle.until([] { return false; }, 2.0, Clock::now());

    Pump pump;
    QXFilmStripView* strip = pane.viwClip()->filmstripView();
    const Clock::time_point start = Clock::now();
    pane.loadMovie(openVideo);
    const double loadCall = since(start);
    const std::vector<double> when = pump.until(
        {[&] { return strip->picturesShown() > 0; },
         [&] { return !strip->tiles().empty() && strip->picturesShown() == int(strip->tiles().size()); },
         [&] { return pane.audioFinished(); }},
        60, start);
    const double firstPicture = when[0], allPictures = when[1], waveform = when[2];
    const double stalledMax = std::max(pump.longestGap, loadCall);
    const double workMax = std::max(pump.longestCpu, loadCall);

    std::cout << "open " << openVideo.filename().string() << " in a 1280-point pane ("
              << strip->tiles().size() << " thumbnails):\n"
              << "  first thumbnail " << fixed(firstPicture, 3) << " s  "
              << (firstPicture >= 0 && firstPicture < 1 ? "meets" : "MISSES") << " target < 1 s"
              << "; reference: first frame decoded alone " << fixed(frameOk ? firstFrameRef : -1, 3)
              << " s (ratio " << fixed(firstPicture / firstFrameRef, 2) << "x)\n"
              << "  all thumbnails " << fixed(allPictures, 3) << " s\n"
              << "  waveform " << fixed(waveform, 3) << " s (" << (pane.subsamples() ? "loaded" : "NONE")
              << ")  " << (waveform >= 0 && waveform < 2 ? "meets" : "MISSES") << " target < 2 s"
              << "; reference: ffmpeg -vn to WAV " << fixed(ffmpegRef, 3) << " s (ratio "
              << fixed(waveform / ffmpegRef, 2) << "x)\n"
              << "  main thread: loadMovie returned in " << fixed(loadCall * 1000, 1)
              << " ms; longest stretch without running events while loading "
              << fixed(stalledMax * 1000, 1) << " ms wall (over an idle 2 s: "
              << fixed(idle.longestGap * 1000, 1) << " ms), of which the main thread's own CPU "
              << fixed(workMax * 1000, 1) << " ms at most  "
              << (workMax < 0.05 ? "meets" : "MISSES") << " target < 50 ms of work on the main thread\n";
  }

  // ---- 2. hover scrubbing
  {
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    Pump pump;
    bool opened = false;
    QObject::connect(window.videoPane(), &Vexlo_VideoCanvasVC::videoOpened, [&] { opened = true; });
    window.videoPane()->openVideo(scrubVideo);
    pump.until([&] { return opened; }, 30, Clock::now());
    Vexlo_TimelineVC* pane = sharedTimelineVC();
    QXVideoCanvas* canvas = sharedVideoCanvas();
    if (!opened || !pane || !canvas || !canvas->player() || !pane->viwClip()->range()) {
      std::cout << "scrub: " << scrubVideo << " did not open\n";
      return 1;
    }
    const std::shared_ptr<media::Player> player = canvas->player();
    QXFilmStripWAudioClip* clip = pane->viwClip();
    const double duration = clip->range()->o;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0.5, duration - 0.5);
    QEnterEvent enter(QPointF(clip->x() + 1, clip->y() + 5), QPointF(), QPointF());
    QCoreApplication::sendEvent(pane, &enter);
    std::vector<double> firsts, exacts, refs;
    for (int i = 0; i < 12; ++i) {
      const double t = at(random);
      const QPointF p(clip->x() + t / duration * clip->width(), clip->y() + 5);
      const Clock::time_point start = Clock::now();
      QMouseEvent move(QEvent::MouseMove, p, pane->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(pane, &move);
      const std::uint64_t generation = player->generation();
      auto shownNow = [&](bool exact) {
        auto f = canvas->playerView()->shownFrame();
        return f && f->generation == generation && (f->exact || !exact);
      };
      firsts.push_back(pump.until([&] { return shownNow(false); }, 10, start));
      exacts.push_back(pump.until([&] { return shownNow(true); }, 20, start));
      // A reader of its own each time, so that nothing comes from its cache.
      auto reader = media::ThumbnailReader::open(scrubVideo);
      const Clock::time_point refStart = Clock::now();
      if (reader) reader->keyFrameThumbnail(t, 1920, 1080);
      refs.push_back(since(refStart));
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pane, &leave);
    std::cout << "hover scrubbing over " << scrubVideo.filename().string() << " (12 random positions, paused):\n"
              << "  first picture of the new position: median " << fixed(median(firsts), 3) << " s, max "
              << fixed(maximum(firsts), 3) << " s  " << (maximum(firsts) >= 0 && maximum(firsts) < 0.2 ? "meets" : "MISSES")
              << " target < 0.2 s\n"
              << "  exact frame: median " << fixed(median(exacts), 3) << " s, max " << fixed(maximum(exacts), 3) << " s\n"
              << "  reference: the key frame there read alone, median " << fixed(median(refs), 3)
              << " s (first picture / reference " << fixed(median(firsts) / median(refs), 2) << "x)\n";
  }
  std::cout << "load average at end: " << fixed(loadAverage(), 2) << "\n";
  QtServices::uninstall();
  return 0;
}
