#include "cuts/VexloCut.h"

#include <utility>

VexloCut::VexloCut(double time, float deltaFPO, float deltaColor, Behaviour behaviour,
                   std::optional<QXImage> currentFrameImage,
                   std::optional<QXImage> previousFrameImage, double startTime,
                   std::optional<TransitionSpan> transition)
    : time(time),
      deltaFPO(deltaFPO),
      deltaColor(deltaColor),
      behaviour(behaviour),
      startTime(startTime),
      transition(transition),
      currentFrameImage_(std::move(currentFrameImage)),
      previousFrameImage_(std::move(previousFrameImage)) {}

double VexloCut::currentPictureTime(double fps) const {
  if (transition && fps > 0) return double(transition->last + 1) / fps;
  return time;
}

double VexloCut::previousPictureTime(double fps) const {
  if (transition && fps > 0) return double(transition->first - 1) / fps;
  return fps > 0 ? time - 1.0 / fps : time;
}

std::optional<QXImage> VexloCut::currentFrameImage() const {
  std::lock_guard lock(imagesMutex_);
  return currentFrameImage_;
}

std::optional<QXImage> VexloCut::previousFrameImage() const {
  std::lock_guard lock(imagesMutex_);
  return previousFrameImage_;
}

bool VexloCut::hasFrameImages() const {
  std::lock_guard lock(imagesMutex_);
  return currentFrameImage_ && previousFrameImage_;
}

bool VexloCut::fillFrameImages(const std::optional<QXImage>& current,
                               const std::optional<QXImage>& previous) {
  std::lock_guard lock(imagesMutex_);
  bool set = false;
  if (!currentFrameImage_ && current) {
    currentFrameImage_ = current;
    set = true;
  }
  if (!previousFrameImage_ && previous) {
    previousFrameImage_ = previous;
    set = true;
  }
  return set;
}

float VexloCut::getDifference(float averageFpo, float averageColor, float balance) const {
  return deltaFPO / averageFpo * balance + deltaColor / averageColor * (1.0f - balance);
}

float VexloCut::getDifference(const QXMovieAnalysisDeltaframe::Blend& blend) const {
  return blend.value(sample());
}

const char* behaviourName(VexloCut::Behaviour behaviour) {
  switch (behaviour) {
    case VexloCut::Behaviour::threshold: return "threshold";
    case VexloCut::Behaviour::forceCut: return "forceCut";
    case VexloCut::Behaviour::forceNotCut: return "forceNotCut";
  }
  return "threshold";
}
