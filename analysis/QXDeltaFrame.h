#pragma once
// One analysed frame: its time and its two raw differences to the frame before it.

#include <string>

struct QXDeltaFrame {
  double time = 0;            // seconds from the first frame of the media (frame n at n / fps)
  float fpoDifference = 0;    // feature-print distance to the previous frame; 25.0 without a print
  float colorDifference = 0;  // colour-list distance to the previous frame; 0 when not measured

  QXDeltaFrame() = default;
  QXDeltaFrame(double time, float fpoDifference, float colorDifference);

  // A frame the analysis did not measure, made from its measured neighbours. The earlier
  // sample is weighted by the distance from it and the later one by the distance to it,
  // and each value is capped (the store passes its means, so a filled frame never stands out).
  QXDeltaFrame(double time, const QXDeltaFrame& previous, const QXDeltaFrame& next, float capFpo,
               float capColor);

  // fpoDifference / averageFpo * balance + colorDifference / averageColor * (1 - balance),
  // in 32-bit float and in this order. 1 means as different as the average frame.
  float getDifference(float averageFpo, float averageColor, float balance) const;

  // "time;colorDifference;fpoDifference" in shortest decimals: "0.04;0.0;1.5".
  std::string description() const;

  bool operator==(const QXDeltaFrame&) const = default;
};
