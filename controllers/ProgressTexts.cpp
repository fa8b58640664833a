#include "controllers/ProgressTexts.h"

#include <cmath>

#include "platform/kit/Text.h"

ProgressTexts progressTexts(double p, double frames, double fps, double elapsedSeconds,
                            const std::string& etaText) {
  ProgressTexts texts;
  const double percent = p * 100.0;
  // Whole per cent, truncated: 0.999 is still 99 %. A value that is not a fraction shows 0.
  const long whole = std::isfinite(percent) && percent > 0 ? long(std::min(percent, 100.0)) : 0;
  texts.percentage = std::to_string(whole) + "%";
  const double rate = elapsedSeconds > 0 ? (p * frames) / elapsedSeconds : 0;  // frames a second
  const std::string speed =
      rate > 0 && std::isfinite(rate) ? strUt_doubleToString(fps / rate, 1) : std::string("-");
  texts.eta = "ETA: " + etaText + " (" + speed + "x)";
  return texts;
}
