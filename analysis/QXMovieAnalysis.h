#pragma once
// The analysis of one movie into per-frame difference samples (deltaframes).
//
// Calling order: construct; set the rectangle and the settings; call exactly one run once;
// read deltaframes. Four runs: the detailed ones measure every frame's feature-print
// difference to its predecessor (on the caller's thread, or split over nThreads workers);
// the faster ones work in clusters of framesToSkip frames and measure a cluster frame by
// frame only when its ends differ enough (on the caller's thread, or one pool task per
// cluster). abort() stops any of them.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FrameTones.h"
#include "analysis/PrintGapDistances.h"
#include "analysis/QXFrameHarvest.h"
#include "analysis/QXMAFrameFPOAnalysis.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "analysis/TransitionSpan.h"
#include "platform/image/QXImage.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Progress.h"
#include "platform/kit/QXPrecalc.h"
#include "platform/kit/QXThreadedTaskManager.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

class QXMovieAnalysis : public QXAbortable {
 public:
  // One segment of the detailed multithread run: frames s to e inclusive (empty when e < s).
  struct FrameStartAndEnd {
    std::int64_t s = 0;
    std::int64_t e = 0;
    bool operator==(const FrameStartAndEnd&) const = default;
  };

  // fps is the stream's exact rate; frameN = duration * fps truncated. A file without a
  // video track gives fps 0 and frameN 0 (the runs then add only their anchor).
  QXMovieAnalysis(const std::filesystem::path& url, std::optional<QXTimeRange> range);
  // Waits for the pool run's clusters. Destroying it inside the pool run's completion is safe:
  // every cluster has ended by then and the pool winds down on its own.
  ~QXMovieAnalysis() override;
  QXMovieAnalysis(const QXMovieAnalysis&) = delete;
  QXMovieAnalysis& operator=(const QXMovieAnalysis&) = delete;

  std::filesystem::path url;
  std::optional<QXTimeRange> range;  // In/Out of the faster runs; absent = whole movie
  QXMAFrameFPOAnalysis fpoAnalysis;
  std::shared_ptr<QXMovieAnalysisDeltaframe> deltaframes;
  double fps = 0;
  std::int64_t frameN = 0;
  bool dualPass = false;            // colour pre-check of clusters
  float firstPassThreshold = 0;     // limit of that pre-check
  bool multithread = false;         // copied from the settings; the runs do not read it
  int nThreads = 4;                 // copied from the settings; the runs take theirs as argument
  QXPrecalc<float> precalcFPODifference;    // "QXMA_deltaFPO_" pair memo
  QXPrecalc<float> precalcColorDifference;  // "QXMA_deltaColorIdx_" / "QXMA_deltaColor_" memo
  std::atomic<bool> mustAbort{false};       // set by abort(), never cleared
  // The runs let the prints and colour lists go as they pass them and when they end (later
  // steps read printDistance); diagnostics and tests that read them after a run keep them.
  bool keepFrameCaches = false;

  // Also stores the rectangle into fpoAnalysis (and the frame harvest). Set before a run.
  void setNormalizedAnalysisRect(std::optional<QXRect> rect);
  const std::optional<QXRect>& normalizedAnalysisRect() const { return normalizedAnalysisRect_; }

  std::int64_t startFrame() const;  // range.i * fps (0 without a range), truncated
  std::int64_t endFrame() const;    // range.o * fps truncated, or frameN without a range

  void abort() override;

  // Detailed: frames 1 .. frameN - 1 against their predecessors, colour 0; anchor at 0.
  void calcDifferencesFlat(QXProgress* progress = nullptr);
  // The same over nThreads workers (below 1: one); returns when every worker has stopped.
  void calcDifferencesFlatMultithread(int nThreads, QXProgress* progress = nullptr);
  // Faster: clusters of framesToSkip frames (0 or less: every frame), then the fill. Both
  // faster runs give the store their range, so that it normalises over the range only.
  void calcDifferencesWithSkip(int framesToSkip, float threshold, QXProgress* progress = nullptr);
  // Faster on a pool of nThreads, one task per cluster (each worker measuring a stretch of
  // clusters of its own in order, see ClusterSchedule.h), no fill. completion is called once,
  // on a pool thread, after the last cluster. Returns at once. After abort() no more clusters
  // are added and queued ones are dropped; the completion still comes.
  void calcDifferencesWithSkipMulithread(int framesToSkip, float threshold, int nThreads,
                                         QXProgress* progress, std::function<void()> completion);

  // The segments of the detailed multithread run.
  static std::vector<FrameStartAndEnd> segments(std::int64_t frameN, int nThreads);
  // The first frames of the clusters of the faster runs.
  static std::vector<std::int64_t> clusterStarts(std::int64_t startFrame, std::int64_t endFrame,
                                                 int framesToSkip);

  // Cluster steps of the faster runs.
  void calcDifferencesForCluster(std::int64_t startFrame, int framesToSkip, float threshold);
  void calcDifferencesForFrames(std::int64_t from, std::int64_t to);
  void calcDifferenceForFrame(std::int64_t frame);

  // Frame measures, each pair memoised under its text key (argument order kept).
  double getTimeForFrame(std::int64_t frame) const;  // frame / fps (0 when fps is 0)
  float getDeltaFPO(double time1, double time2);     // "QXMA_deltaFPO_<file>_<t1>-<t2>"; 25.0 without prints
  float getDeltaFPOIdx(std::int64_t frame1, std::int64_t frame2);
  float getDeltaFPOWithPrevious(std::int64_t frame);  // (frame, frame - 1)
  float getDeltaColorIdx(std::int64_t frame1, std::int64_t frame2);  // "QXMA_deltaColorIdx_<file>_<f1>-<f2>"
  float getDeltaColorWithPrevious(std::int64_t frame);  // (frame - 1, frame)
  float getDeltaColor(double time1, double time2);      // "QXMA_deltaColor_<file>_<t1>-<t2>"

  // The thumbnail (QXFrameHarvest::kThumbnailSide pixels on the longer side, whole frame)
  // kept while analysing for a frame whose difference stood out; absent for other frames.
  // Instant.
  std::optional<QXImage> candidateImage(double time) const;
  // candidateImage, or the full frame decoded by a second (normal) generator.
  std::optional<QXImage> frameImage(double time);
  // Frames that generator has decoded (tests: what showing the cut list cost).
  std::uint64_t frameImageDecodes() const;
  // Adds the thumbnails of the pair (first, first + 1), made later from frameImage, to the
  // kept ones, ranked by the pair's feature-print difference like those kept while
  // analysing (a null image for a frame that has one).
  void keepCandidatePictures(std::int64_t first, float difference, const QXImage& before,
                             const QXImage& after);
  // The bytes of the kept thumbnails and their number (benchmarks).
  std::size_t candidatePictureBytes() const;
  std::size_t candidatePictureCount() const;
  // The file frameImage decodes: url unless set. An analysis of a temporary copy points it
  // at the original, which stays after the copy is deleted.
  void setFrameImageSource(const std::filesystem::path& source);

  // Whether the run could read the frames it asked for. A pair whose frames give no print
  // (a frame that cannot be decoded, or one past the end) is measured as a plain difference
  // of 25, which would pass for a movie without cuts; the session fails such a run instead.
  // Unreadable: the decoder rejected more packets than it gave frames, most measured pairs
  // lacked a print, or none was measured and the first frame gave none either. Read after
  // the run.
  std::int64_t pairsMeasured() const { return pairsMeasured_.load(); }
  std::int64_t pairsWithoutPrint() const { return pairsWithoutPrint_.load(); }
  bool framesUnreadable() const;

  // The file's own frames (VideoInfo::listedFrames) in the run's stretch (the range, else
  // the movie), and how many of them could be read: those up to where the video stream ran
  // out. A damaged index lists frames that cannot be read; the reader then shows the last
  // frame it could for all of them, which measures as a still picture. Read after the run.
  std::int64_t framesRead() const;
  std::int64_t framesListed() const;

  // What stopped a multithreaded run early: the first exception one of its workers threw
  // (running out of memory, say); the run then winds down as after abort(). The detailed
  // multithread run rethrows it to its caller once every worker has stopped; the pool run
  // still calls its completion, which reads it here. A single-thread run lets an exception
  // through to its caller. Null when nothing was thrown.
  std::exception_ptr runFailure() const;

  // Called for every frame the analysis decodes, on the decoding thread (diagnostics, tests).
  void setFrameListener(std::function<void(std::int64_t, const QXImage&)> listener);

  // The feature-print distance of frames a < b as the run measured it: kept for frames two
  // to four apart (the run drops prints it has passed), otherwise from the prints still
  // cached. Absent when either print is unknown. Never decodes.
  std::optional<float> printDistance(std::int64_t a, std::int64_t b) const;
  // The gap distances kept for printDistance (the analysis cache stores and restores them).
  const std::shared_ptr<PrintGapDistances>& gapDistances() const { return gapDistances_; }

  // The tones of the frames the run measured (FrameTones.h).
  const FrameTones& frameTones() const { return *tones_; }
  // Looks for the gradual transitions among the measured frames (the run's range, or the
  // whole movie) and keeps them; called once after the run. Not on the GUI thread: it takes
  // a few milliseconds per thousand frames.
  void findTransitions();
  // What findTransitions found, ascending; empty before it ran.
  std::vector<TransitionSpan> transitions() const;
  // Puts back what an earlier findTransitions found (the analysis cache restores it).
  void setTransitions(std::vector<TransitionSpan> spans);

 private:
  void addAnchor(double time);
  // The detailed runs drop a frame's print once every pair that needs it is measured.
  void dropPrint(std::int64_t frame);
  void dropPassedPrint(std::int64_t segmentStart, std::int64_t frame);
  // The sparse runs: lets go of the decoded frames of a judged cluster s..e (the harvest
  // holds them until then, unmeasured).
  void releaseClusterFrames(std::int64_t s, std::int64_t e);
  // Drops the prints and colour lists left after a run: later steps read the samples, the
  // kept thumbnails and the gap distances only.
  void dropFrameCaches();
  // Measures the gap distances of a print about to go that its making could not (a
  // neighbour's print was still on its way to the cache then).
  void keepGapDistancesOf(std::int64_t frame);
  // The same for every print of the cache; by references, as the pool run's completion
  // may outlive this object.
  static void keepAllGapDistances(const std::shared_ptr<QXMAFrameFPOAnalysis::FPOCache>& prints,
                                  const std::shared_ptr<PrintGapDistances>& gaps, double fps,
                                  std::int64_t frameN);
  std::int64_t frameIndexForTime(double time) const;

  std::optional<QXRect> normalizedAnalysisRect_;
  std::string fileName_;  // last path component, for the pair keys
  std::shared_ptr<PrintGapDistances> gapDistances_;
  std::shared_ptr<FrameTones> tones_;
  mutable std::mutex transitionsMutex_;  // guards transitions_
  std::vector<TransitionSpan> transitions_;
  std::shared_ptr<QXFrameHarvest> harvest_;
  std::atomic<std::int64_t> pairsMeasured_{0}, pairsWithoutPrint_{0};
  std::int64_t listedFrames_ = 0;
  std::atomic<bool> anchorRead_{false};  // the run's first frame gave a print

  // The first exception of a worker; shared, as the pool run's completion may outlive this.
  struct RunFailure {
    std::mutex mutex;  // guards first
    std::exception_ptr first;
    void record(std::exception_ptr error);
    std::exception_ptr get();
  };
  std::shared_ptr<RunFailure> runFailure_ = std::make_shared<RunFailure>();
  void recordRunFailure(std::exception_ptr error);  // and stops the run

  mutable std::mutex viewerMutex_;  // guards the three below
  std::shared_ptr<QXMovieUtilsImageGenerator> viewer_;  // frameImage's normal generator
  std::optional<std::filesystem::path> frameImageSource_;
  std::uint64_t frameImageDecodes_ = 0;  // by the generators replaced

  // Kept until its completion has run; destroyed first (declared last), waiting for the tasks.
  std::unique_ptr<QXThreadedTaskManager> manager_;
};
