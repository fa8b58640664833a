#include "analysis/QXDeltaFrame.h"

#include <algorithm>

#include "platform/kit/Text.h"

QXDeltaFrame::QXDeltaFrame(double time, float fpoDifference, float colorDifference)
    : time(time), fpoDifference(fpoDifference), colorDifference(colorDifference) {}

QXDeltaFrame::QXDeltaFrame(double time, const QXDeltaFrame& previous, const QXDeltaFrame& next,
                           float capFpo, float capColor)
    : time(time) {
  const double span = next.time - previous.time;
  // The earlier sample weighs by the distance from it, the later by the distance to it.
  const float a = float((time - previous.time) / span);
  const float b = float((next.time - time) / span);
  fpoDifference = std::min(previous.fpoDifference * a + next.fpoDifference * b, capFpo);
  colorDifference = std::min(previous.colorDifference * a + next.colorDifference * b, capColor);
}

float QXDeltaFrame::getDifference(float averageFpo, float averageColor, float balance) const {
  const float fpoPart = fpoDifference / averageFpo * balance;
  const float colorPart = colorDifference / averageColor * (1.0f - balance);
  return fpoPart + colorPart;
}

std::string QXDeltaFrame::description() const {
  return numText(time) + ";" + numText(colorDifference) + ";" + numText(fpoDifference);
}
