#pragma once
// One cut candidate: a frame whose normalised difference to the frame before it reached the
// threshold, or a gradual transition the analysis found (a span of frames; the candidate
// stands for the edit at its middle). Shared by reference (VexloCutRef) between the session's cut list and the rows
// of the cut list, so a behaviour set in a row is seen everywhere.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "analysis/TransitionSpan.h"
#include "platform/image/QXImage.h"

class VexloCut {
 public:
  // How the user wants the candidate treated. Only forceNotCut takes it out of force:
  // every candidate reached the threshold when the list was built.
  enum class Behaviour { threshold, forceCut, forceNotCut };

  VexloCut(double time, float deltaFPO, float deltaColor, Behaviour behaviour,
           std::optional<QXImage> currentFrameImage, std::optional<QXImage> previousFrameImage,
           double startTime, std::optional<TransitionSpan> transition = std::nullopt);
  VexloCut(const VexloCut&) = delete;
  VexloCut& operator=(const VexloCut&) = delete;

  // deltaFPO / averageFpo * balance + deltaColor / averageColor * (1 - balance), the
  // plain blend in 32-bit float.
  float getDifference(float averageFpo, float averageColor, float balance) const;
  // The normalised difference as the store gives it (a measure whose mean is zero drops
  // out of the blend), which is what the graph, the spike filter and the score sort use.
  float getDifference(const QXMovieAnalysisDeltaframe::Blend& blend) const;

  bool inForce() const { return behaviour.load() != Behaviour::forceNotCut; }
  QXDeltaFrame sample() const { return QXDeltaFrame(time, deltaFPO, deltaColor); }

  const double time;  // media time of the first frame of the new shot (no start timecode)
  const float deltaFPO;
  const float deltaColor;
  // Set on the main thread by the cut list, read by the export and the counters on any
  // thread, hence atomic.
  std::atomic<Behaviour> behaviour;
  const double startTime;  // the video's start timecode when the cut was made
  // A dissolve, fade or dip: its frames. time is then the time of its middle frame.
  const std::optional<TransitionSpan> transition;

  // The frames the two pictures show: the frame at time and the one before it; for a
  // transition the frames right after and right before the span.
  double currentPictureTime(double fps) const;
  double previousPictureTime(double fps) const;

  // The pictures of the two frames above. A picture the analysis did not keep is
  // absent when the cut is made and arrives later from the background fetch.
  std::optional<QXImage> currentFrameImage() const;
  std::optional<QXImage> previousFrameImage() const;
  bool hasFrameImages() const;
  // Sets the pictures that are still absent (a present one stays); true when one was set.
  bool fillFrameImages(const std::optional<QXImage>& current, const std::optional<QXImage>& previous);

 private:
  mutable std::mutex imagesMutex_;  // guards the two images
  std::optional<QXImage> currentFrameImage_;
  std::optional<QXImage> previousFrameImage_;
};

using VexloCutRef = std::shared_ptr<VexloCut>;

const char* behaviourName(VexloCut::Behaviour behaviour);  // "threshold", "forceCut", "forceNotCut"
