// Text helpers. Every number goes through std::to_chars, which ignores the locale.

#include "platform/kit/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#ifndef VEXLO_VERSION
#define VEXLO_VERSION "0.0.0"
#endif

namespace {

template <class T>
std::string shortest(T value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, r.ptr);
  const bool marked = text.find_first_of(".e") != std::string::npos ||
                      text.find("inf") != std::string::npos ||
                      text.find("nan") != std::string::npos;
  if (!marked) text += ".0";
  return text;
}

std::string twoDigits(std::int64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string numText(double value) {
  return shortest(value);
}
std::string numText(float value) {
  return shortest(value);
}

std::string tc_getHHMMSSFF(double seconds, double timeBase) {
  // Ten thousand hours is far beyond any movie and keeps the arithmetic in range.
  constexpr double kMaxSeconds = 36e6;
  if (!(seconds > 0)) seconds = 0;  // negative and NaN
  seconds = std::min(seconds, kMaxSeconds);
  std::int64_t wholeSeconds;
  std::int64_t frames = 0;
  const double rate = std::isfinite(timeBase) ? std::min(timeBase, 1e6) : 0;
  const double nominal = std::round(rate);
  if (nominal >= 1) {
    // Frames at the real rate, counted out in whole seconds of the nominal rate (the
    // non-drop timecode count: 29.97 material counts 30 frames to a timecode second).
    const auto fps = std::int64_t(nominal);
    const auto total = std::int64_t(std::llround(seconds * rate));
    wholeSeconds = total / fps;
    frames = total % fps;
  } else {
    wholeSeconds = std::int64_t(std::floor(seconds));
  }
  // Timecode counts the hours of a day: a time past midnight reads as the next day's.
  return twoDigits(wholeSeconds / 3600 % 24) + ":" + twoDigits(wholeSeconds / 60 % 60) + ":" +
         twoDigits(wholeSeconds % 60) + ":" + twoDigits(frames);
}

std::string tc_getHHMMSSFF(double seconds, double timeBase, bool dropFrame) {
  const double nominal = std::isfinite(timeBase) ? std::round(timeBase) : 0;
  const bool ntsc = std::isfinite(timeBase) && std::abs(timeBase - nominal * 1000.0 / 1001.0) < 0.01;
  if (!dropFrame || !ntsc || (nominal != 30 && nominal != 60))
    return tc_getHHMMSSFF(seconds, timeBase);
  constexpr double kMaxSeconds = 36e6;
  if (!(seconds > 0)) seconds = 0;
  seconds = std::min(seconds, kMaxSeconds);
  const auto fps = std::int64_t(nominal);
  const std::int64_t dropped = fps / 15;                         // 2 at 29.97, 4 at 59.94
  const std::int64_t perMinute = fps * 60 - dropped;             // frames in a dropping minute
  const std::int64_t perTenMinutes = fps * 600 - 9 * dropped;
  std::int64_t frame = std::llround(seconds * fps * 1000.0 / 1001.0);
  // Frame number to timecode label: add back the labels skipped so far.
  const std::int64_t tens = frame / perTenMinutes;
  const std::int64_t rest = frame % perTenMinutes;
  frame += 9 * dropped * tens;
  if (rest > dropped) frame += dropped * ((rest - dropped) / perMinute);
  const std::int64_t wholeSeconds = frame / fps;
  return twoDigits(wholeSeconds / 3600 % 24) + ":" + twoDigits(wholeSeconds / 60 % 60) + ":" +
         twoDigits(wholeSeconds % 60) + ";" + twoDigits(frame % fps);
}

std::string strUt_doubleToString(double number, int decimalPlaces) {
  decimalPlaces = std::clamp(decimalPlaces, 0, 17);
  char buffer[400];  // fixed notation of the largest double needs 309 digits
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed,
                               decimalPlaces);
  std::string text(buffer, r.ptr);
  // -0.04 at one decimal reads "-0.0"; show it as 0.
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    text.erase(0, 1);
  return text;
}

std::string strUt_getPercentageString(double value, int decimalPlaces) {
  return strUt_doubleToString(value * 100.0, decimalPlaces) + "%";
}

namespace VersionUpdate {

std::string getBuildLongString() {
  return std::string(VEXLO_VERSION) + " (build " + __DATE__ + ")";
}

}  // namespace VersionUpdate
