// bench_player [PLAY_VIDEO [SEEK_VIDEO]]: the player core, headless, as a widget would use it.
//
//   1. open to first frame on a 1080p H.264 file (target < 0.3 s);
//   2. 30 s of playback on the wall clock (no audio output), each shown frame converted
//      with swscale to 1280x720 RGB32: frames dropped (target < 1 %) and CPU beyond
//      `ffmpeg -threads 2 -ss 0 -t 30 -i VIDEO -f null -` run in the same process
//      (target < 0.5 core);
//   3. seeks to random times on a long-GOP file: time to the preview and to the exact
//      frame, against decoding from the preceding key frame on 2 threads (measured here);
//   4. one frame forward while paused (target < one frame period).
//
// PLAY_VIDEO defaults to $VEXLO_SHARED/corpus/labelled/l02_h264_1080p25_2min.mp4 and
// SEEK_VIDEO to s01_h264_1080p25_longgop.mp4 beside it (GOP 250).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/Decoder.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/Player.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of a program and its children; negative when it did not run or failed.
double childCpu(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                               decimals);
  return std::string(buffer, r.ptr);
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Waits for a frame of the player's current generation (exact, or any when a preview
// will do); returns the seconds it took, or -1 after 10 s.
double waitFrame(media::Player& p, Clock::time_point start, bool exact) {
  while (since(start) < 10) {
    auto f = p.frameToShow();
    if (f && f->generation == p.generation() && (f->exact || !exact)) return since(start);
    std::this_thread::sleep_for(200us);
  }
  return -1;
}

// The widget's part: a frame converted with swscale to the painted size.
struct Painter {
  libav::SwsPtr sws;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(1280 * 720 * 4);
  void paint(const AVFrame* f) {
    sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format),
                                   1280, 720, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr));
    std::uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int lines[4] = {1280 * 4, 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, lines);
  }
};

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* sharedEnv = std::getenv("VEXLO_SHARED");
  const std::filesystem::path corpus =
      std::filesystem::path(sharedEnv ? sharedEnv : "../shared") / "corpus" / "labelled";
  const std::filesystem::path playVideo = argc > 1 ? argv[1] : corpus / "l02_h264_1080p25_2min.mp4";
  const std::filesystem::path seekVideo = argc > 2 ? argv[2] : corpus / "s01_h264_1080p25_longgop.mp4";
  std::cout << "load average at start: " << fixed(loadAverage(), 2) << "\n";

  // 1. Open to first frame.
  std::vector<double> opens;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    auto p = media::Player::open(playVideo);
    if (!p) {
      std::cerr << "cannot open " << playVideo << "\n";
      return 1;
    }
    opens.push_back(waitFrame(*p, start, true));
  }
  std::cout << "open to first frame (" << playVideo.filename().string() << ", 5 opens): median "
            << fixed(median(opens), 3) << " s, max " << fixed(maximum(opens), 3) << " s  "
            << (median(opens) < 0.3 ? "meets" : "MISSES") << " target < 0.3 s\n";

  // 2. Thirty seconds of playback, painted as the widget would.
  {
    constexpr double kPlaySeconds = 30;
    const double cpu0 = processCpu();
    auto p = media::Player::open(playVideo);
    std::mutex m;
    std::condition_variable wake;
    bool due = false;
    p->setFrameListener([&] {
      {
        std::lock_guard lock(m);
        due = true;
      }
      wake.notify_one();
    });
    waitFrame(*p, Clock::now(), true);
    Painter painter;
    std::int64_t painted = 0, lastIndex = -1, skippedByWidget = 0;
    const auto start = Clock::now();
    p->play();
    while (since(start) < kPlaySeconds) {
      {
        std::unique_lock lock(m);
        wake.wait_for(lock, 50ms, [&] { return due; });
        due = false;
      }
      auto f = p->frameToShow();
      if (!f || f->index == lastIndex) continue;
      if (lastIndex >= 0 && f->index > lastIndex + 1) skippedByWidget += f->index - lastIndex - 1;
      lastIndex = f->index;
      painter.paint(f->frame.get());
      ++painted;
    }
    const double position = p->currentTime();
    const double fps = p->frameRate();
    const std::uint64_t dropped = p->droppedFrames();
    p.reset();
    const double playerCpu = processCpu() - cpu0;
    const double ffmpegCpu = childCpu({"ffmpeg", "-nostdin", "-v", "error", "-threads", "2", "-ss", "0",
                                       "-t", "30", "-i", playVideo.string(), "-f", "null", "-"});
    const double expected = position * fps;
    const double droppedShare = expected > 0 ? double(lastIndex + 1 - painted) / double(lastIndex + 1) : 1;
    const double beyond = (playerCpu - ffmpegCpu) / kPlaySeconds;
    std::cout << "play " << fixed(kPlaySeconds, 0) << " s of " << playVideo.filename().string()
              << " on the wall clock, each frame scaled to 1280x720 RGB32:\n"
              << "  position after play " << fixed(position, 2) << " s, frames painted " << painted
              << " of " << (lastIndex + 1) << " (dropped by the player " << dropped
              << ", passed over by the painter " << skippedByWidget << "): "
              << fixed(100 * droppedShare, 2) << " % dropped  "
              << (droppedShare < 0.01 ? "meets" : "MISSES") << " target < 1 %\n"
              << "  CPU: player + painting " << fixed(playerCpu, 2)
              << " s, reference ffmpeg -threads 2 -ss 0 -t 30 -i VIDEO -f null - " << fixed(ffmpegCpu, 2)
              << " s: beyond decoding " << fixed(beyond, 3) << " core  "
              << (beyond < 0.5 ? "meets" : "MISSES") << " target < 0.5 core\n";
  }

  // 3. Seeks on a long-GOP file, against decoding from the preceding key frame.
  {
    auto probed = media::probeVideoFile(seekVideo);
    auto p = media::Player::open(seekVideo);
    if (!probed || !p) {
      std::cerr << "cannot open " << seekVideo << "\n";
      return 1;
    }
    waitFrame(*p, Clock::now(), true);
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> at(0.5, p->duration() - 0.5);
    std::vector<double> previews, exacts, references, ratios;
    for (int i = 0; i < 12; ++i) {
      const double t = at(random);
      const auto start = Clock::now();
      p->seek(t);
      previews.push_back(waitFrame(*p, start, false));
      exacts.push_back(waitFrame(*p, start, true));

      // Reference: a fresh decoder on 2 threads, from the key frame before t to t.
      libav::InputPtr input = media::openInput(seekVideo);
      media::DecoderOptions options;
      options.threads = 2;
      auto decoder = media::Decoder::open(std::move(input), {probed->streamIndex}, options);
      const std::int64_t w = std::int64_t(std::floor(t * probed->rate.value() + 0.01));
      const std::int64_t wantedPts = media::ptsOfFrame(w, *probed);
      libav::FramePtr frame = libav::makeFrame();
      const auto refStart = Clock::now();
      decoder->seek(probed->streamIndex, wantedPts);
      int stream = -1;
      while (decoder->next(frame.get(), &stream) == media::Decoder::Status::Frame) {
        const bool reached = frame->best_effort_timestamp >= wantedPts;
        av_frame_unref(frame.get());
        if (reached) break;
      }
      references.push_back(since(refStart));
      ratios.push_back(exacts.back() / references.back());
    }
    std::cout << "seek to 12 random times in " << seekVideo.filename().string() << " (GOP "
              << probed->keyFrameInterval << "):\n"
              << "  preview: median " << fixed(median(previews), 3) << " s, max " << fixed(maximum(previews), 3)
              << " s  " << (median(previews) < 0.2 ? "meets" : "MISSES") << " target < 0.2 s\n"
              << "  exact frame: median " << fixed(median(exacts), 3) << " s, max " << fixed(maximum(exacts), 3)
              << " s; decoding from the key frame on 2 threads: median " << fixed(median(references), 3)
              << " s; exact / reference: median " << fixed(median(ratios), 2) << "x  "
              << (median(ratios) <= 1.1 ? "meets" : "MISSES") << " target <= 1 (+10 % noise)\n";

    // 4. Steps forward while paused.
    std::vector<double> steps;
    p->seek(p->duration() / 3);
    waitFrame(*p, Clock::now(), true);
    const std::uint64_t seeks = p->demuxerSeeks();
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      p->stepFrames(1);
      steps.push_back(waitFrame(*p, start, true));
      std::this_thread::sleep_for(20ms);  // a key press rate, letting the decoder refill
    }
    const double period = 1.0 / p->frameRate();
    std::cout << "step forward while paused (30 steps): median " << fixed(1000 * median(steps), 1)
              << " ms, max " << fixed(1000 * maximum(steps), 1) << " ms, demuxer seeks "
              << (p->demuxerSeeks() - seeks) << "  "
              << (maximum(steps) < period ? "meets" : "MISSES") << " target < one frame period ("
              << fixed(1000 * period, 0) << " ms)\n";
  }
  std::cout << "load average at end: " << fixed(loadAverage(), 2) << "\n";
  return 0;
}
