#include "cuts/VexloCutPictures.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "analysis/QXFrameHarvest.h"
#include "analysis/QXMovieAnalysis.h"
#include "analysis/QXThumbnail.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Notify.h"

namespace VexloCutPictures {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  std::shared_ptr<QXMovieAnalysis> analysis;
  std::vector<VexloCutRef> cuts;
};

// Never destroyed: the worker may still run while the process exits.
struct Worker {
  std::mutex mutex;  // guards the four below
  std::condition_variable changed;
  std::optional<Job> pending;  // the newest request not yet taken
  bool busy = false;           // a job is being worked on
  bool started = false;
  bool stopping = false;       // the process exits: take no more work
};

Worker& worker() {
  static Worker* w = new Worker;
  return *w;
}

bool stillCurrent(const std::shared_ptr<QXMovieAnalysis>& analysis) {
  return Vexlo::analysis() == analysis;
}

bool superseded() {
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  return w.pending.has_value() || w.stopping;
}

// At exit the worker must not be decoding while the statics it reads are destroyed: it is
// told to stop after the picture at hand, and exit waits a moment for that.
void stopAtExit() {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  w.stopping = true;
  w.pending.reset();
  w.changed.notify_all();
  w.changed.wait_for(lock, std::chrono::seconds(5), [&] { return !w.busy; });
}

// The frame's thumbnail: kept by the analysis, or decoded and shrunk now.
std::optional<QXImage> picture(QXMovieAnalysis& analysis, double time) {
  if (!(time >= 0)) return std::nullopt;
  if (std::optional<QXImage> kept = analysis.candidateImage(time)) return kept;
  const std::optional<QXImage> frame = analysis.frameImage(time);
  if (!frame || frame->isNull()) return std::nullopt;
  QXImage small = qxMakeThumbnail(*frame, QXFrameHarvest::kThumbnailSide);
  if (small.isNull()) return std::nullopt;
  return small;
}

void work(const Job& job) {
  QXMovieAnalysis& analysis = *job.analysis;
  auto lastPost = Clock::now();
  bool unposted = false;
  for (const VexloCutRef& cut : job.cuts) {
    if (superseded() || !stillCurrent(job.analysis)) break;
    if (cut->hasFrameImages()) continue;
    const std::optional<QXImage> current =
        cut->currentFrameImage() ? std::nullopt : picture(analysis, cut->currentPictureTime(analysis.fps));
    const std::optional<QXImage> previous =
        cut->previousFrameImage() ? std::nullopt : picture(analysis, cut->previousPictureTime(analysis.fps));
    // A picture decoded for an analysis the session has let go meanwhile is dropped.
    if (!stillCurrent(job.analysis)) break;
    // The kept pictures are of consecutive frames; a transition's are not.
    if (!cut->transition) {
      const auto frame = std::int64_t(std::llround(cut->time * analysis.fps));
      analysis.keepCandidatePictures(frame - 1, cut->deltaFPO, previous.value_or(QXImage()),
                                     current.value_or(QXImage()));
    }
    unposted = cut->fillFrameImages(current, previous) || unposted;
    if (unposted && Clock::now() - lastPost >= std::chrono::duration<double>(kPostInterval)) {
      Notify::notify(picturesKeyword);
      lastPost = Clock::now();
      unposted = false;
    }
  }
  if (unposted && stillCurrent(job.analysis)) Notify::notify(picturesKeyword);
}

void run() {
  Worker& w = worker();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(w.mutex);
      w.busy = false;
      w.changed.notify_all();
      w.changed.wait(lock, [&] { return w.pending.has_value() || w.stopping; });
      if (w.stopping) return;
      job = std::move(*w.pending);
      w.pending.reset();
      w.busy = true;
    }
    if (job.analysis && job.analysis->fps > 0) work(job);
  }
}

}  // namespace

void request(std::shared_ptr<QXMovieAnalysis> analysis, std::vector<VexloCutRef> cuts) {
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  if (w.stopping) return;
  w.pending = Job{std::move(analysis), std::move(cuts)};
  if (!w.started) {
    w.started = true;
    w.busy = true;  // until the worker has taken the request
    std::thread(run).detach();
    std::atexit(stopAtExit);
  }
  w.changed.notify_all();
}

bool waitUntilIdle(double timeoutSeconds) {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  return w.changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                            [&] { return !w.busy && !w.pending; });
}

}  // namespace VexloCutPictures
