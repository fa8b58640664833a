#include "cuts/VexloCut.h"

#include <utility>

VexloCut::VexloCut(double time, float deltaFPO, float deltaColor, Behaviour behaviour,
                   std::optional<QXImage> currentFrameImage,
                   std::optional<QXImage> previousFrameImage, double startTime)
    : time(time),
      deltaFPO(deltaFPO),
      deltaColor(deltaColor),
      behaviour(behaviour),
      currentFrameImage(std::move(currentFrameImage)),
      previousFrameImage(std::move(previousFrameImage)),
      startTime(startTime) {}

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
