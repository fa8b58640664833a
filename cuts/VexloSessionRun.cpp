// The session's analysis run: start, the engine run, the post-analysis, the automatic retry
// on a ProRes copy, and abort.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloSessionState.h"
#include "platform/kit/Cores.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/kit/Temporaries.h"
#include "platform/kit/UIServices.h"
#include "platform/media/MU.h"

namespace VexloSession {

void ProgressRelay::progress(double fraction, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (target_) target_->progress(fraction, text);
}

void ProgressRelay::detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}

std::string noVideoTrackText(const Path& url) {
  return "The file \"" + fu_getFileNameFromURL(url) +
         "\" has no readable video track.\nVexlo cannot analyze it.";
}

std::string failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::bad_alloc&) {
    return Vexlo::outOfMemoryText;
  } catch (const std::exception& e) {
    return std::string("the analysis failed: ") + e.what();
  } catch (...) {
    return "the analysis failed";
  }
}

namespace {

bool isCurrent(const std::shared_ptr<Run>& run) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.currentRun == run;
}

bool isAborted(const std::shared_ptr<Run>& run) {
  std::lock_guard lock(run->mutex);
  return run->aborted;
}

// Takes the run out of the session's books; wakes waitForRunsToEnd.
void retire(const std::shared_ptr<Run>& run) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.currentRun == run) s.currentRun.reset();
    std::erase(s.runsInFlight, run);
  }
  s.runsEnded.notify_all();
  std::lock_guard lock(run->engineMutex);
  run->engine.reset();
  run->previousAnalysis.reset();
}

// Forgets the ProRes copy of the run (session and run).
void forgetTranscodedCopy(const std::shared_ptr<Run>& run) {
  if (!run->transcodedCopy) return;
  Temporaries::release(*run->transcodedCopy);
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.transcodedUrl == run->transcodedCopy) s.transcodedUrl.reset();
  }
  run->transcodedCopy.reset();
}

// Deletes the ProRes copy the run made (never any other file) and forgets it.
void deleteTranscodedCopy(const std::shared_ptr<Run>& run) {
  if (run->transcodedCopy) fu_deleteFile(*run->transcodedCopy);
  forgetTranscodedCopy(run);
}

// Ends an aborted or replaced run without results: the session's analysis goes back to what
// it was before this pass, the copy is deleted, and nobody is told.
void abandon(const std::shared_ptr<Run>& run) {
  {
    std::lock_guard engineLock(run->engineMutex);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (run->engine && s.analysis == run->engine) s.analysis = run->previousAnalysis;
  }
  deleteTranscodedCopy(run);
  retire(run);
}

// Ends a run that finished: out of the books first, so that the completion may start the
// next run.
void complete(const std::shared_ptr<Run>& run) {
  retire(run);
  if (run->completion) run->completion();
}

void failStep(const std::shared_ptr<Run>& run, const std::string& reason);

// Runs a step of the run; whatever it throws ends the run as a failure (a step that let an
// exception escape would leave the run, and its caller, waiting for ever).
void guarded(const std::shared_ptr<Run>& run, void (*step)(const std::shared_ptr<Run>&)) {
  try {
    step(run);
  } catch (...) {
    failStep(run, failureText(std::current_exception()));
  }
}

// Runs a continuation of the run on the background queue. The run moves into the block so
// that the last reference is never dropped on an engine pool thread (an analysis must not be
// destroyed inside its own completion).
void continueInBackground(std::shared_ptr<Run> run, void (*step)(const std::shared_ptr<Run>&)) {
  Queue::execute(false, [run = std::move(run), step] { guarded(run, step); });
}

// The same on the main thread.
void continueOnMain(std::shared_ptr<Run> run, void (*step)(const std::shared_ptr<Run>&)) {
  XMain::execute(true, [run = std::move(run), step] { guarded(run, step); });
}

// Ends a run that failed: the session goes back to what it showed before the run, any copy
// is deleted, the reason is kept for the caller, and the completion comes. Called with
// run->mutex held.
void fail(const std::shared_ptr<Run>& run, const std::string& reason) {
  {
    std::lock_guard engineLock(run->engineMutex);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (run->engine && s.analysis == run->engine) s.analysis = run->previousAnalysis;
    s.analysed = s.analysis != nullptr;  // a step may have set it before failing
    s.analysisFailure = reason;
  }
  deleteTranscodedCopy(run);
  run->finished = true;
  continueInBackground(run, complete);
}

// Ends the run as a failure from whichever step or thread met it: unless it was aborted or
// replaced meanwhile (then it ends without a word) or its completion is already due.
void failStep(const std::shared_ptr<Run>& run, const std::string& reason) {
  std::unique_lock lock(run->mutex);
  if (run->finished) return;
  if (run->aborted || !isCurrent(run)) {
    lock.unlock();
    abandon(run);
    return;
  }
  fail(run, reason);
}

int clampToInt(std::int64_t value, int low, int high) {
  return int(std::clamp<std::int64_t>(value, low, high));
}

// After a transcode of the retry: the second pass, or the report of the failure.
void transcodeFinished(const std::shared_ptr<Run>& run, bool ok, const std::string& why) {
  if (isAborted(run) || !isCurrent(run)) {
    if (!ok) forgetTranscodedCopy(run);  // a failed transcode leaves no file of ours
    abandon(run);
    return;
  }
  if (!ok) {
    // The converter leaves no partial file and never touches an existing one, so there is
    // nothing of ours to delete. A first pass without cut that could not be checked on a copy
    // is no result: the run fails with the reason.
    forgetTranscodedCopy(run);
    failStep(run, why.empty() ? std::string(Vexlo::transcodeFailedText)
                              : std::string(Vexlo::transcodeFailedText) + ": " + why);
    return;
  }
  run->progress->progress(0.0, "Starting up analysis...");
  continueInBackground(run, runAnalysis);
}

// The pool run's completion came: the frames between its samples are filled as the single
// thread run does at its end (see runAnalysis), then the run ends as any other.
void poolRunCompleted(const std::shared_ptr<Run>& run) {
  std::shared_ptr<QXMovieAnalysis> engine;
  {
    std::lock_guard lock(run->engineMutex);
    engine = run->engine;
  }
  if (engine && !engine->runFailure() && !isAborted(run)) engine->deltaframes->fillMissingFrames();
  analysisCompleted(run);
}

}  // namespace

void runAnalysis(const std::shared_ptr<Run>& run) {
  if (isAborted(run) || !isCurrent(run)) {
    abandon(run);
    return;
  }
  const Path file = run->transcodedCopy.value_or(run->url);
  auto engine = std::make_shared<QXMovieAnalysis>(file, run->range);
  const VexloPrefs::Analysis& settings = run->prefs.analysis;
  engine->dualPass = settings.dualPass;
  engine->firstPassThreshold = settings.firstPassThreshold;
  engine->multithread = settings.multithread;
  engine->nThreads = settings.workerThreads(usableCores());
  engine->setNormalizedAnalysisRect(run->rect);
  // The retry's copy is deleted when the run ends; pictures asked for later (a rebuild of the
  // cut list at another threshold) come from the user's file, which has the same frames.
  if (run->transcodedCopy) engine->setFrameImageSource(run->url);

  {
    // Published before the run so that an abort reaches it and the progress sheet can read
    // the frame range; abort puts the previous analysis back.
    std::lock_guard engineLock(run->engineMutex);
    State& s = state();
    std::lock_guard lock(s.mutex);
    run->engine = engine;
    run->previousAnalysis = s.analysis;
    if (s.currentRun == run) s.analysis = engine;
  }
  if (isAborted(run)) {  // an abort that came before the engine was reachable
    abandon(run);
    return;
  }

  QXProgress* progress = run->progress.get();
  const int nThreads = engine->nThreads;
  const int framesToSkip = clampToInt(run->prefs.framesToSkip(), 0, 1 << 30);
  const float sensitivity = settings.sensitivity;
  const bool detailed = settings.analysis == VexloPrefs::Analysis::Method::detailed;
  // What the engine throws (running out of memory, say) ends the run as a failure: the step
  // runs guarded (continueInBackground).
  if (detailed && !settings.multithread) {
    engine->calcDifferencesFlat(progress);
  } else if (detailed) {
    engine->calcDifferencesFlatMultithread(nThreads, progress);
  } else if (!settings.multithread) {
    engine->calcDifferencesWithSkip(framesToSkip, sensitivity, progress);
  } else {
    // The pool calls the completion on one of its threads; the tail goes on from the
    // background queue (poolRunCompleted). The session keeps the run alive (runsInFlight)
    // until it ends. The pool keeps only the measured samples, mostly those of busy
    // clusters, so its means would lie well above the movie's and it would lose faint cuts
    // that the single-thread run finds. Filling the frames between the samples, as that run
    // does at its end, gives both the same store and the same cuts.
    std::weak_ptr<Run> weakRun = run;
    engine->calcDifferencesWithSkipMulithread(
        framesToSkip, sensitivity, nThreads, progress, [weakRun] {
          if (std::shared_ptr<Run> r = weakRun.lock()) continueInBackground(std::move(r), poolRunCompleted);
        });
    return;
  }
  analysisCompleted(run);
}

void analysisCompleted(const std::shared_ptr<Run>& run) {
  if (isAborted(run) || !isCurrent(run)) {
    abandon(run);
    return;
  }
  bool unreadable;
  std::string reason = Vexlo::undecodableFramesText;
  std::exception_ptr failure;
  {
    std::lock_guard engineLock(run->engineMutex);
    if (run->engine) failure = run->engine->runFailure();
    unreadable = run->engine && run->engine->framesUnreadable();
    if (run->engine && !unreadable) {
      // Most of the frames the file lists could not be read (a damaged index): the cuts
      // of the rest would pass for the whole movie. A smaller loss is reported with the
      // results (Vexlo::missingFramesNote).
      const std::int64_t read = run->engine->framesRead(), listed = run->engine->framesListed();
      if (read * 2 < listed) {
        unreadable = true;
        reason = Vexlo::partlyUnreadableText(read, listed);
      }
    }
  }
  if (!failure && !unreadable) run->progress->progress(0.999, "Post Analysis...");
  std::lock_guard lock(run->mutex);  // an abort waits until the results are in place
  if (run->aborted || !isCurrent(run)) {
    abandon(run);
    return;
  }
  if (failure) {
    fail(run, failureText(failure));
    return;
  }
  if (unreadable) {
    fail(run, reason);
    return;
  }
  {
    State& s = state();
    std::lock_guard stateLock(s.mutex);
    s.analysed = true;
  }
  notifyAnalysisDone(run);
  finishAnalysis(run);
}

void notifyAnalysisDone(const std::shared_ptr<Run>& run) {
  QXShowNotification("Successfully Analyzed", "Vexlo Completed analysis of Video File: " +
                                                  fu_getFileNameFromURL(run->url) + ".");
  std::shared_ptr<QXMovieAnalysis> engine;
  {
    std::lock_guard lock(run->engineMutex);
    engine = run->engine;
  }
  // The transitions are looked for once, here on the run's thread (a small fraction of the
  // run), whatever the settings say: a rebuild lists them when the settings ask for them, so
  // switching them on later needs no new analysis.
  if (engine) engine->findTransitions();
  computeCutsFrom(engine);
}

void finishAnalysis(const std::shared_ptr<Run>& run) {
  State& s = state();
  // No candidate reached the threshold (rows that stand only by the editor's decisions, kept
  // from an earlier analysis of the video, do not count).
  std::shared_ptr<QXMovieAnalysis> engine;
  {
    std::lock_guard engineLock(run->engineMutex);
    engine = run->engine;
  }
  const float threshold = Vexlo::threshold();
  const bool noCut = s.cutsLocker.run([&] {
    if (!engine || !engine->deltaframes) return s.cuts.empty();
    const QXMovieAnalysisDeltaframe::Blend blend = engine->deltaframes->blend();
    return std::none_of(s.cuts.begin(), s.cuts.end(),
                        [&](const VexloCutRef& cut) { return cut->transition || cut->getDifference(blend) >= threshold; });
  });
  if (noCut && !run->transcodedCopy && run->automaticRetry) {
    continueOnMain(run, transcodeAndRepeat);
    return;
  }
  deleteTranscodedCopy(run);
  run->finished = true;
  // The completion is called once the run's lock is released (by the caller's scope).
  continueInBackground(run, complete);
}

void transcodeAndRepeat(const std::shared_ptr<Run>& run) {
  if (isAborted(run) || !isCurrent(run)) {
    abandon(run);
    return;
  }
  ih_alertOk("Warning", kRetryAlertText);
  if (isAborted(run) || !isCurrent(run)) {
    abandon(run);
    return;
  }
  // A ProRes .mov beside the video (or in the retry folder) under a hidden name of our own
  // that carries the process id: never visible beside the video, and swept by a later run
  // should this process be killed before it deletes the copy. The converter refuses to write
  // over any file.
  const Path folder = run->retryFolder ? *run->retryFolder : run->url.parent_path();
  const Path copy = folder / Temporaries::makeName(".mov");
  Temporaries::hold(copy);
  run->transcodedCopy = copy;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.transcodedUrl = copy;
  }
  MU::convertToProRes422(
      run->url, copy,
      [run](bool ok, const std::string& why) {
        try {
          transcodeFinished(run, ok, why);
        } catch (...) {
          failStep(run, failureText(std::current_exception()));
        }
      },
      run->progress.get(), run->transcodeAbort);
}

}  // namespace VexloSession

using namespace VexloSession;

bool Vexlo::startAnalysis(QXProgress* progress, Completion completion) {
  const VexloPrefs prefs = reloadPrefs();
  State& s = state();
  std::optional<Path> url;
  std::optional<QXTimeRange> range;
  std::optional<QXRect> rect;
  bool automaticRetry = true;
  std::optional<Path> retryFolder;
  {
    std::lock_guard lock(s.mutex);
    if (!s.videoUrl || s.currentRun) return false;
    url = s.videoUrl;
    range = s.analysisRange;
    rect = s.analysisRect;
    automaticRetry = s.automaticRetry;
    retryFolder = s.retryFolder;
  }
  // The engine needs a frame rate and frames; a file without them is not analysed.
  const std::optional<float> rate = MU::getFrameRate(*url);
  if (!rate || !(*rate > 0) || !(MU::getVideoDuration(*url) > 0)) {
    const std::string text = noVideoTrackText(*url);
    XMain::execute(true, [text] { ih_alertOk("Warning", text); });
    return false;
  }

  auto run = std::make_shared<Run>();
  run->url = *url;
  run->prefs = prefs;
  run->range = range;
  run->rect = rect;
  run->automaticRetry = automaticRetry;
  run->retryFolder = retryFolder;
  run->progress = std::make_shared<ProgressRelay>(progress);
  run->completion = std::move(completion);
  {
    std::lock_guard lock(s.mutex);
    if (s.currentRun) return false;  // another start got in meanwhile
    s.currentRun = run;
    s.runsInFlight.push_back(run);
    s.analysisFailure.reset();
  }
  run->progress->progress(0.0, "Starting up analysis...");
  continueInBackground(run, runAnalysis);
  return true;
}

void Vexlo::abortAnalysis() {
  State& s = state();
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(s.mutex);
    run = std::exchange(s.currentRun, nullptr);
  }
  if (!run) return;
  {
    std::lock_guard lock(run->mutex);  // waits for a step that is committing results
    if (run->finished) return;         // too late: the results are in
    run->aborted = true;
  }
  run->transcodeAbort->store(true);
  run->progress->detach();
  std::shared_ptr<QXMovieAnalysis> engine;
  {
    std::lock_guard engineLock(run->engineMutex);
    engine = run->engine;
    std::lock_guard lock(s.mutex);
    // The session shows what it showed before the run.
    if (engine && s.analysis == engine) s.analysis = run->previousAnalysis;
  }
  if (engine) engine->abort();
}

std::optional<std::string> Vexlo::analysisFailure() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.analysisFailure;
}

void Vexlo::setAutomaticRetry(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.automaticRetry = on;
}

void Vexlo::setRetryFolder(std::optional<Path> folder) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.retryFolder = std::move(folder);
}

bool Vexlo::automaticRetry() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.automaticRetry;
}

bool Vexlo::isAnalysing() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.currentRun != nullptr;
}

bool Vexlo::waitForRunsToEnd(double timeoutSeconds) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const auto timeout = std::chrono::duration<double>(std::max(0.0, timeoutSeconds));
  return s.runsEnded.wait_for(lock, timeout, [&] { return s.runsInFlight.empty(); });
}
