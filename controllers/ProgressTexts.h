#pragma once
// The texts of the progress sheet for a progress fraction: "50%", and "ETA: <time left>
// (<speed>x)" where the speed is how many times faster than real time the frames go.

#include <string>

struct ProgressTexts {
  std::string percentage;
  std::string eta;
};

// p: fraction done (0..1); frames: frames the run covers; fps: the movie's rate;
// elapsedSeconds: since the sheet opened; etaText: the estimator's time-left text.
ProgressTexts progressTexts(double p, double frames, double fps, double elapsedSeconds,
                            const std::string& etaText);
