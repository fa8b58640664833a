#pragma once
// The session's state and the steps of a run, shared by the Vexlo*.cpp files of the session.
// Not for use outside the session.
//
// Lock order: a lock may be taken while one to its left is held, never the other way round.
//   ProgressRelay::mutex -> Run::mutex -> Run::engineMutex -> State::rebuildMutex ->
//   State::cutsLocker -> State::mutex or State::prefsMutex (never both at once)
// A progress receiver may abort the run from inside a report (abortAnalysis then runs under
// ProgressRelay::mutex), so no report is made while any of the others is held. A rebuild of
// the cut list never decodes (missing pictures are fetched in the background, outside every
// lock here, VexloCutPictures.h); cutsLocker is held just to read or swap the list.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cuts/Vexlo.h"
#include "cuts/VexloCut.h"
#include "cuts/VexloDecisions.h"
#include "cuts/VexloPrefs.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Progress.h"
#include "platform/kit/QXLocker.h"

class QXMovieAnalysis;

namespace VexloSession {

using Path = std::filesystem::path;

// Passes progress reports on to the caller's receiver until it is detached; after detach()
// returns the receiver is never called again.
class ProgressRelay : public QXProgress {
 public:
  explicit ProgressRelay(QXProgress* target) : target_(target) {}
  void progress(double fraction, const std::string& text) override;
  void detach();

 private:
  // Recursive: a receiver may abort the run (and so detach) from inside its report.
  std::recursive_mutex mutex_;  // guards target_ and serialises the reports
  QXProgress* target_;
};

// One startAnalysis, with its automatic retry.
struct Run {
  Path url;                          // the video to analyse
  VexloPrefs prefs;                  // the settings of this run (read at its start)
  std::optional<QXTimeRange> range;  // In/Out at the start
  std::optional<QXRect> rect;        // analysis rectangle at the start
  bool automaticRetry = true;        // a first pass without cut is repeated on a ProRes copy
  std::optional<Path> retryFolder;   // where the retry's copy goes; absent: beside the video
  std::shared_ptr<ProgressRelay> progress;
  Vexlo::Completion completion;

  // The copy the retry transcoded; written on the main thread before the transcode starts,
  // read by the later steps, which follow it in sequence.
  std::optional<Path> transcodedCopy;

  // Set by an abort: a transcode of the retry checks it between frames.
  std::shared_ptr<std::atomic<bool>> transcodeAbort = std::make_shared<std::atomic<bool>>(false);

  std::mutex mutex;  // guards aborted and finished; held while a step commits results
  bool aborted = false;
  bool finished = false;  // the completion is due or called: too late to abort

  std::mutex engineMutex;  // guards engine and previousAnalysis
  std::shared_ptr<QXMovieAnalysis> engine;            // the engine of the current pass
  std::shared_ptr<QXMovieAnalysis> previousAnalysis;  // the session's analysis before it
};

struct State {
  std::mutex prefsMutex;  // guards prefs, prefsOverride and threshold
  std::optional<VexloPrefs> prefs;  // loaded at first use
  std::function<void(VexloPrefs&)> prefsOverride;
  std::optional<float> threshold;   // taken from prefs at first use

  std::mutex mutex;  // guards every field below
  std::optional<Path> videoUrl;
  std::optional<Path> sourceVideoUrl;
  std::optional<Path> transcodedUrl;
  double startTime = 0;
  std::optional<double> duration;
  std::optional<double> frameRate;
  std::shared_ptr<QXMovieAnalysis> analysis;
  bool analysed = false;
  std::optional<std::string> analysisFailure;  // why the last run failed
  std::optional<QXTimeRange> analysisRange;
  std::optional<QXRect> analysisRect;
  Vexlo::EndTimeProvider endTimeProvider;
  bool automaticRetry = true;
  std::optional<Path> retryFolder;
  std::shared_ptr<Run> currentRun;                 // the run that may commit results
  std::vector<std::shared_ptr<Run>> runsInFlight;  // every run not yet ended (also aborted)
  std::condition_variable runsEnded;               // signalled when runsInFlight shrinks

  VexloDecisions decisions;          // the editor's, by frame
  std::uint64_t decisionsRevision = 0;  // counts their changes

  std::mutex rebuildMutex;  // serialises cut-list rebuilds (held while one makes its list)
  QXLocker cutsLocker;      // guards cuts
  std::vector<VexloCutRef> cuts;
};

// Never destroyed: background runs may still reach it while the process exits.
State& state();

// Re-reads the settings from the store and applies the override.
VexloPrefs reloadPrefs();

// The steps of a run. Each checks first whether the run was aborted or replaced and then
// ends it without touching the session.
void runAnalysis(const std::shared_ptr<Run>& run);
void analysisCompleted(const std::shared_ptr<Run>& run);
void notifyAnalysisDone(const std::shared_ptr<Run>& run);
void finishAnalysis(const std::shared_ptr<Run>& run);  // with run->mutex held
void transcodeAndRepeat(const std::shared_ptr<Run>& run);

// Rebuilds the cut list from an analysis (under rebuildMutex; cutsLocker only to swap the
// new list in) with the session's decisions, again while they change under it.
void computeCutsFrom(const std::shared_ptr<QXMovieAnalysis>& analysis);
// The same with a snapshot of the decisions; false, the list untouched, when it is stale.
bool computeCutsFrom(const std::shared_ptr<QXMovieAnalysis>& analysis, const Vexlo::DecisionsSnapshot& snapshot);

// Texts of the session's alerts and notifications.
inline constexpr const char* kRetryAlertText =
    "The first step did not produce results.\nIt may depend on the codec of the video.\n"
    "Vexlo will transcode the file and repeat the analysis.\nPlease be patient a little longer...";
std::string noVideoTrackText(const Path& url);
std::string transcodeFailedText(const Path& url, const std::string& why = {});

}  // namespace VexloSession
