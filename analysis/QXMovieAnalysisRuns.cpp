// The four runs of QXMovieAnalysis and their cluster steps.

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "analysis/ClusterSchedule.h"
#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMovieAnalysis.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Text.h"

namespace {

// A step below 1 would never advance: measure every frame instead.
int clusterStep(int framesToSkip) { return std::max(framesToSkip, 1); }

std::string frameProgressText(std::int64_t i, std::int64_t n) {
  return "Analyzing frame " + std::to_string(i) + "/" + std::to_string(n);
}

}  // namespace

// A segment measured forward from its first frame s: once the pair (f - 1, f) is measured,
// no later pair of the segment and no gap distance still to come needs the print of
// f - kMaxGap. The first frames of a segment stay: the segment before it ends next to them.
void QXMovieAnalysis::dropPassedPrint(std::int64_t s, std::int64_t f) {
  const std::int64_t passed = f - PrintGapDistances::kMaxGap;
  if (passed >= s + PrintGapDistances::kMaxGap) dropPrint(passed);
}

void QXMovieAnalysis::addAnchor(double time) {
  if (fpoAnalysis.getFPOForTime(time)) anchorRead_.store(true);  // also fills the cache
  deltaframes->addDeltaframe(time, 0, 0);
}

std::vector<QXMovieAnalysis::FrameStartAndEnd> QXMovieAnalysis::segments(std::int64_t frameN,
                                                                        int nThreads) {
  std::vector<FrameStartAndEnd> result;
  std::int64_t s = 1;
  for (int j = 0; j < nThreads; ++j) {
    const std::int64_t e = (frameN - 1) * (j + 1) / nThreads;
    result.push_back({s, e});
    s = e + 1;
  }
  return result;
}

std::vector<std::int64_t> QXMovieAnalysis::clusterStarts(std::int64_t startFrame,
                                                         std::int64_t endFrame,
                                                         int framesToSkip) {
  std::vector<std::int64_t> starts;
  for (std::int64_t f = startFrame + 1; f < endFrame; f += clusterStep(framesToSkip))
    starts.push_back(f);
  return starts;
}

void QXMovieAnalysis::calcDifferencesFlat(QXProgress* progress) {
  harvest_->setHarvestColorLists(false);
  harvest_->setDeferralWindow(0);
  if (qxLogEnabled()) {
    qxLog("fps: " + numText(fps));
    qxLog("frameN: " + std::to_string(frameN));
  }
  addAnchor(0);
  for (std::int64_t i = 1; i < frameN; ++i) {
    if (mustAbort.load()) return;
    if (progress)
      progress->progress(double(i) / double(frameN), frameProgressText(std::min(i, frameN), frameN));
    const float d = getDeltaFPO(getTimeForFrame(i - 1), getTimeForFrame(i));
    deltaframes->addDeltaframe(getTimeForFrame(i), d, 0);
    dropPassedPrint(1, i);
  }
  dropFrameCaches();
}

void QXMovieAnalysis::calcDifferencesFlatMultithread(int nThreads, QXProgress* progress) {
  harvest_->setHarvestColorLists(false);
  harvest_->setDeferralWindow(0);
  const int workers = std::max(nThreads, 1);
  addAnchor(0);

  // Shared by the workers and this caller, which waits until every worker has counted
  // itself finished.
  struct Shared {
    std::atomic<std::int64_t> done{0};  // frames measured by all workers
    std::mutex mutex;                   // guards remaining
    std::condition_variable finished;   // signalled when remaining drops
    int remaining = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->remaining = workers;

  const std::vector<FrameStartAndEnd> segs = segments(frameN, workers);
  for (int j = 0; j < workers; ++j) {
    Queue::execute(false, [this, shared, seg = segs[std::size_t(j)], j, progress] {
      try {
        for (std::int64_t f = seg.s; f <= seg.e; ++f) {
          if (mustAbort.load()) break;
          if (qxLogEnabled())
            qxLog("Segment: " + std::to_string(j) + ", analyzing frame " + std::to_string(f));
          if (progress) {
            const std::int64_t done = shared->done.load();
            progress->progress(double(done) / double(frameN),
                               frameProgressText(std::min(done, frameN), frameN));
          }
          const float d = getDeltaFPO(getTimeForFrame(f - 1), getTimeForFrame(f));
          deltaframes->addDeltaframe(getTimeForFrame(f), d, 0);
          dropPassedPrint(seg.s, f);
          shared->done.fetch_add(1);
        }
      } catch (...) {
        recordRunFailure(std::current_exception());  // the caller rethrows it
      }
      // Counted finished whatever happened, or the caller would wait for ever. After this
      // block the worker touches nothing of this object: the caller may return.
      std::lock_guard lock(shared->mutex);
      const int remaining = --shared->remaining;
      if (qxLogEnabled())
        qxLog("Segment: " + std::to_string(j) + " done, semaphore: " + std::to_string(remaining));
      shared->finished.notify_all();
    });
  }
  {
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->remaining == 0; });
  }
  dropFrameCaches();
  if (const std::exception_ptr failure = runFailure()) std::rethrow_exception(failure);
}

void QXMovieAnalysis::calcDifferencesWithSkip(int framesToSkip, float threshold,
                                              QXProgress* progress) {
  harvest_->setHarvestColorLists(true);
  const int step = clusterStep(framesToSkip);
  harvest_->setDeferralWindow(step);  // a cluster's frames wait until it is judged
  deltaframes->range = range;  // normalise over what this run measures
  addAnchor(range ? range->i : 0);
  const std::int64_t first = startFrame(), last = endFrame();
  for (std::int64_t f = first + 1; f < last; f += step) {
    if (mustAbort.load()) break;
    if (progress)
      progress->progress(double(f - first) / double(last - first),
                         frameProgressText(f - first, last - first));
    calcDifferencesForCluster(f, step, threshold);
  }
  deltaframes->fillMissingFrames();  // also after an abort
  dropFrameCaches();
}

void QXMovieAnalysis::calcDifferencesWithSkipMulithread(int framesToSkip, float threshold,
                                                        int nThreads, QXProgress* progress,
                                                        std::function<void()> completion) {
  harvest_->setHarvestColorLists(true);
  const int step = clusterStep(framesToSkip);
  harvest_->setDeferralWindow(step);  // a cluster's frames wait until it is judged
  deltaframes->range = range;  // normalise over what this run measures
  addAnchor(range ? range->i : 0);
  manager_.reset();  // an analysis runs once; never leave an earlier pool behind unawaited
  manager_ = std::make_unique<QXThreadedTaskManager>(nThreads, progress);
  // One task per cluster; which cluster a task measures the schedule decides, so that each
  // worker decodes a stretch of its own forward (ClusterSchedule.h).
  auto schedule = std::make_shared<ClusterSchedule>(
      clusterStarts(startFrame(), endFrame(), step), fpoAnalysis.generator->keyFrames(),
      std::max(nThreads, 1));
  for (std::int64_t f = startFrame() + 1; f < endFrame(); f += step) {
    if (mustAbort.load()) break;
    manager_->addTask(double(step) * 0.5, [this, schedule, step, threshold] {
      if (mustAbort.load()) return;  // aborted while queued: the cluster is not started
      try {
        if (const std::optional<std::int64_t> cluster = schedule->next())
          calcDifferencesForCluster(*cluster, step, threshold);
      } catch (...) {
        recordRunFailure(std::current_exception());  // the completion still comes
      }
    });
  }
  // The caches by their own references: the completion may drop the last owner of this.
  manager_->whenAllDone([prints = fpoAnalysis.precalcFPO, colours = fpoAnalysis.precalcColorList,
                         reader = fpoAnalysis.generator, harvest = harvest_, gaps = gapDistances_,
                         failure = runFailure_, fps = fps, frameN = frameN, keep = keepFrameCaches,
                         completion = std::move(completion)] {
    try {
      if (!keep) {
        keepAllGapDistances(prints, gaps, fps, frameN);
        prints->clear();
        colours->clear();
        reader->closeIdleReaders();
        harvest->releaseRecentFrames();
      }
    } catch (...) {
      failure->record(std::current_exception());
    }
    if (completion) completion();  // always: the caller waits for it
  });
}

void QXMovieAnalysis::calcDifferencesForCluster(std::int64_t startFrame, int framesToSkip,
                                                float threshold) {
  const std::int64_t s = startFrame;
  const std::int64_t e = std::min(s + clusterStep(framesToSkip) - 1, frameN - 1);
  if (qxLogEnabled())
    qxLog("calcDifferencesForCluster (" + std::to_string(s) + "-" + std::to_string(e) + ")");
  bool busy = false;
  if (dualPass) {
    const float c = getDeltaColorIdx(s - 1, e);
    if (qxLogEnabled()) qxLog("monoPixelDifference: " + numText(c));
    busy = c >= firstPassThreshold || c == 0;
  }
  if (!busy) {
    const float d = getDeltaFPOIdx(s - 1, e);
    busy = d > threshold || d == 0;
  }
  if (busy) {
    calcDifferencesForFrames(s, e);
  } else {
    calcDifferenceForFrame(e);
  }
  releaseClusterFrames(s, e);
}

void QXMovieAnalysis::releaseClusterFrames(std::int64_t s, std::int64_t e) {
  // The cluster's frames and those a seek to it passed; e stays until the next cluster has
  // judged the pair it begins with.
  const std::int64_t window = e - s + 1;
  harvest_->releaseHeld(s - 1 - window, e - 1);
}

void QXMovieAnalysis::calcDifferencesForFrames(std::int64_t from, std::int64_t to) {
  for (std::int64_t f = from; f <= to; ++f) calcDifferenceForFrame(f);
}

void QXMovieAnalysis::calcDifferenceForFrame(std::int64_t frame) {
  const double t = getTimeForFrame(frame);
  // Read under the store's lock: pool tasks add samples meanwhile.
  const bool measured = deltaframes->addDeltaframeLocker.run(
      [&] { return deltaframes->getDeltaframe(t).has_value(); });
  if (measured) return;
  const float fpo = getDeltaFPOWithPrevious(frame);
  const float color = getDeltaColorWithPrevious(frame);
  deltaframes->addDeltaframe(t, fpo, color);
}
