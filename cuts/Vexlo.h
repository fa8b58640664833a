#pragma once
// The analysis session: the one place that holds which video is open, which part of it and
// which rectangle are analysed, the current analysis with its delta-frame store, the
// settings, the live threshold and the cut list. Class-level state, one per process; every
// controller reaches the same state through these static operations.
//
// Threads: an analysis runs on a background queue; its progress receiver and completion are
// called on background threads (callers hop to the main thread themselves). The retry's
// alert and transcode start run on the main thread (XMain). All state is read and written
// through the accessors below, which lock it; the cut list is guarded by cutsLocker().
//
// A run: startAnalysis -> runAnalysis (engine run chosen from method and multithread) ->
// analysisCompleted (a run that could not read the frames ends here as a failure, see
// analysisFailure; else "Post Analysis...", analysed, notifyAnalysisDone: notification and
// cut list) -> finishAnalysis: with no cut on a first run, transcodeAndRepeat (alert, ProRes
// copy under a hidden temporary name beside the video, second run on the copy, copy deleted
// after); otherwise the completion. At most one run at a time; abortAnalysis() stops it
// without results.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cuts/VexloCut.h"
#include "cuts/VexloDecisions.h"
#include "cuts/VexloPrefs.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Progress.h"
#include "platform/kit/QXLocker.h"

class QXMovieAnalysis;

class Vexlo {
 public:
  Vexlo() = delete;

  using Completion = std::function<void()>;
  using Path = std::filesystem::path;

  // --- Settings

  // A copy of the live settings (read from the store at first use and at every start).
  static VexloPrefs prefs();
  // Replaces the live settings (not saved; call VexloPrefs::save for that).
  static void setPrefs(const VexloPrefs& prefs);
  // Changes the live settings in place, under their lock; returns the result.
  static VexloPrefs updatePrefs(const std::function<void(VexloPrefs&)>& change);
  // A change applied to the settings after every reload from the store, for this process
  // only (vexlo-cli's options). Empty: none.
  static void setPrefsOverride(std::function<void(VexloPrefs&)> change);

  // The live cut threshold: postAnalysis.threshold at its first use, then only what
  // setThreshold gives it.
  static float threshold();
  static void setThreshold(float threshold);

  // --- Video

  // Replaces the video: analysed false, no analysis; start time, duration and frame rate
  // read from the file (absent frame rate and duration when it has no readable video track).
  // The cut list, the range, the rectangle and the source URL stay; the range is clamped to
  // the new video's duration, and cleared (with a notification) when it starts past its end.
  static void setVideoUrl(const std::optional<Path>& url);
  static std::optional<Path> videoUrl();
  // The file the user opened (the timeline export's asset).
  static void setSourceVideoUrl(const std::optional<Path>& url);
  static std::optional<Path> sourceVideoUrl();
  // The ProRes copy of the running automatic retry; absent otherwise (it is cleared once
  // the copy is deleted).
  static std::optional<Path> transcodedUrl();
  static double startTime();  // start timecode of the video, seconds
  static std::optional<double> duration();
  static std::optional<double> frameRate();

  // The current analysis (replaced at every run, cleared by setVideoUrl) and whether a
  // run has finished for the current video.
  static std::shared_ptr<QXMovieAnalysis> analysis();
  static bool analysed();
  // Installs an analysis that was run outside the session (tests, tools); analysed true.
  static void setAnalysis(std::shared_ptr<QXMovieAnalysis> analysis);

  // --- In/Out range (media seconds) and analysis rectangle (0..1 of the picture)

  // (t, the current out point, or the video's duration without a range).
  static void setRangeStart(double t);
  // (the current in point, or 0, t).
  static void setRangeEnd(double t);
  static void setAnalysisRange(std::optional<QXTimeRange> range);
  static std::optional<QXTimeRange> analysisRange();
  // A rectangle is clamped to the picture (0..1); one with nothing left is refused: the
  // whole picture (none) is analysed instead.
  static void setAnalysisRect(std::optional<QXRect> rect);
  static std::optional<QXRect> analysisRect();

  static const std::vector<std::string>& videoExtensions();  // mov, mp4, mpeg4, m4v
  static constexpr const char* openUrlKeyword = "VexloCut.opnUrl";

  // --- Running an analysis

  // Re-reads the settings and starts analysing the current video on a background queue;
  // returns at once. Returns false, and never calls the completion, when there is no video,
  // when a run is already going, or when the video has no readable video track (then a
  // "Warning" alert says so, on the main thread). progress may be null; it must stay alive
  // until the completion has been called or abortAnalysis() has returned, and it must not
  // wait for the main thread (post there asynchronously): abortAnalysis() waits for a report
  // in progress. The completion is called once, on a background thread, when the run (with
  // its retry) has ended, whether it succeeded or failed, so that the caller always leaves
  // its progress state: no failure of any step on any thread leaves a run waiting.
  static bool startAnalysis(QXProgress* progress, Completion completion);
  // Why the last run failed, for the caller to read in its completion and show (an alert);
  // absent after a run that succeeded. Cleared at every start and when the video changes.
  // A run fails when it could not read the frames of the video (undecodableFramesText: the
  // file cannot be read, so no ProRes retry is tried), when a step of it threw (running out
  // of memory: outOfMemoryText; anything else: "the analysis failed: " and what it said), or
  // when the ProRes copy of the retry could not be made (transcodeFailedText). The failed
  // run posts no further notification and leaves the analysis and analysed as they were
  // before it (a run that failed after its first pass has replaced the cut list).
  static std::optional<std::string> analysisFailure();
  static constexpr const char* undecodableFramesText = "could not decode the video frames";
  static constexpr const char* outOfMemoryText = "there was not enough memory for the analysis";
  static constexpr const char* transcodeFailedText =
      "the first pass found no cut, and the ProRes 422 copy for a second pass could not be made";
  // A run also fails when fewer than half the frames the file lists could be read (a damaged
  // index): "could read only 40 of the 400 frames of the video (the file is damaged)".
  static std::string partlyUnreadableText(std::int64_t read, std::int64_t listed);
  // For a run that read more than half but clearly not all of them (more than 1 % and at
  // least 3 frames missing: an open group of pictures at the start may lose two): "only 330
  // of the 400 frames of the video could be read; the cuts cover those"; absent otherwise.
  static std::optional<std::string> missingFramesNote(std::int64_t read, std::int64_t listed);
  // Whether a first run without any cut is repeated on a ProRes copy (on unless turned off;
  // vexlo-cli's --no-retry). Read when a run starts.
  static void setAutomaticRetry(bool on);
  static bool automaticRetry();
  // The folder for the retry's ProRes copy (vexlo-cli's cache folder, so that nothing is
  // written beside a video on a read-only or shared folder); absent: beside the video.
  // Read when a run starts.
  static void setRetryFolder(std::optional<Path> folder);
  // Stops the running analysis (the engine's abort). The aborted run posts no notification,
  // changes no session state, starts no retry and never calls its completion or, once this
  // returns, its progress receiver; its engine winds down in the background, a transcode of
  // its retry stops within a frame or two, and what that wrote and a ProRes copy it made are
  // deleted. The session is free for a new start at once.
  static void abortAnalysis();
  static bool isAnalysing();
  // Blocks until every run, also an aborted one that is winding down, has ended or the time
  // is up; true when none is left. A run waiting for the main thread ends only when that
  // thread runs its blocks.
  static bool waitForRunsToEnd(double timeoutSeconds);

  // --- Cut list

  // Guards the list (held only to read, change or swap it; rebuilds make their list aside).
  static QXLocker& cutsLocker();
  // A copy of the list; the cuts themselves are shared.
  static std::vector<VexloCutRef> cuts();
  static void setCuts(std::vector<VexloCutRef> cuts);
  // Rebuilds the list for threshold() from the current analysis' store, then filterSpikes(),
  // then the editor's decisions (below). Without an analysis the list becomes empty.
  static void computeCuts();
  // The same with decisions taken earlier (on the GUI thread): when the session's decisions
  // have changed since, the result is stale and dropped (false, the list stays as it was).
  struct DecisionsSnapshot {
    VexloDecisions decisions;
    std::uint64_t revision = 0;
  };
  static bool computeCuts(const DecisionsSnapshot& snapshot);
  // Keeps only the cuts whose value is not below that of the samples right beside them
  // (when prefs().postAnalysis.filterSpikes is on).
  static void filterSpikes();
  static void sortCutsByTime();
  static void sortCutsByScore();  // weakest first
  // The clip ranges (timecode seconds) between the cuts in force: [start, cut1),
  // [cut1, cut2), ... [cutN, start + duration); empty ranges are left out. Empty without a
  // video or analysis.
  static std::vector<QXTimeRange> segments();
  // The cuts in force. Equals segments().size() - 1 unless two cuts share a frame or one
  // lies on frame 0 or past the end (those give no clip boundary).
  static int numberOfCuts();
  // The cuts in force sorted by time.
  static std::vector<VexloCutRef> cutsInForceByTime();

  // --- The editor's decisions

  // Behaviours forced by frame (VexloDecisions.h). Every rebuild applies them: a forced
  // candidate stays in the list whatever the threshold, a forced cut at a frame no candidate
  // stands on is listed as a cut added by hand. They stay when the video is replaced; the
  // desktop app clears them when another video is opened.
  static VexloDecisions decisions();
  static DecisionsSnapshot decisionsSnapshot();
  // Replaces them (a new revision) and gives the cuts of the list their behaviours at once;
  // rows that appear or go with the change come with the next rebuild.
  static void setDecisions(VexloDecisions decisions);
  // The frame of a cut of the current analysis (its time at the analysis' rate).
  static std::optional<std::int64_t> frameOfCut(const VexloCut& cut);

  // --- Stepping through the analysed samples

  // The time of the first sample after t; without one the canvas's end time (absent
  // without a provider or when it gives none). Absent without an analysis.
  static std::optional<double> nextAnalysedTime(double after);
  // The time of the last sample before t; 0 without one. Absent without an analysis.
  static std::optional<double> previousAnalysedTime(double before);
  // The video canvas's end time (player duration plus start timecode), which the desktop
  // app provides. Empty: none.
  using EndTimeProvider = std::function<std::optional<double>()>;
  static void setCanvasEndTimeProvider(EndTimeProvider provider);

  // --- Export

  // Write the FCPXML of the current analysis and cut list beside the video (exportUrl()), or
  // to `to` when given, atomically; false when nothing was written (no video or analysis, or
  // the write failed: then *error, when given, holds the system's reason, and an earlier
  // file stays as it was).
  static bool exportMarkers(const std::optional<Path>& to = std::nullopt,
                            std::error_code* error = nullptr);
  static bool exportTimeline(const std::optional<Path>& to = std::nullopt,
                             std::error_code* error = nullptr);
  // The same for any format: FCPXML, OpenTimelineIO, CMX 3600 EDL or CSV, written to
  // exportUrl(format) or `to`. The CSV cut list is the same for both kinds.
  static bool exportDocument(VexloPrefs::Export::Format format, VexloPrefs::Export::Kind kind,
                             const std::optional<Path>& to = std::nullopt,
                             std::error_code* error = nullptr);
  // Several documents of one kind, each format to its path, the video's facts read once:
  // whether each was written (and in *errors, when given, the system's reason for each).
  static std::vector<bool> exportDocuments(
      const std::vector<std::pair<VexloPrefs::Export::Format, Path>>& documents,
      VexloPrefs::Export::Kind kind, std::vector<std::error_code>* errors = nullptr);
  // The FCPXML beside the video: same folder and base name, extension "fcpxml".
  static std::optional<Path> exportUrl();
  // The document of a format beside the video: extension "fcpxml", "otio", "edl" or "csv".
  // The desktop opens it with openWithDefaultApplication when the settings ask for it.
  static std::optional<Path> exportUrl(VexloPrefs::Export::Format format);

  // The Open command: asks for a video and posts the chosen file under openUrlKeyword,
  // which the video canvas opens. Headless: nothing.
  static void openVideoPanel();

  // Forgets all session state (tests): aborts a running analysis, clears the video, range,
  // rectangle, analysis, cut list, threshold, settings, override and providers, and turns
  // the automatic retry back on.
  static void resetForTests();
};
