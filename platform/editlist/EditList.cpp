#include "platform/editlist/EditList.h"

#include <cmath>

#include "platform/kit/Utf8.h"

namespace {

void appendTwoDigits(std::string& out, std::int64_t value) {
  out += char('0' + value / 10 % 10);
  out += char('0' + value % 10);
}

}  // namespace

namespace EditList {

std::int64_t nominalRate(Rational rate) {
  if (rate.num <= 0 || rate.den <= 0) return 1;
  const auto rounded = std::int64_t(std::llround(rate.value()));
  return rounded >= 1 ? rounded : 1;
}

bool countsDropFrame(Rational rate, bool dropFrame) {
  return dropFrame && (rate == Rational{30000, 1001} || rate == Rational{60000, 1001});
}

std::string timecode(std::int64_t frame, Rational rate, bool dropFrame) {
  const std::int64_t fps = nominalRate(rate);
  const bool drop = countsDropFrame(rate, dropFrame);
  if (frame < 0) frame = 0;
  if (drop) {
    // Frame number to label: add back the labels skipped so far (none in each tenth minute).
    const std::int64_t skipped = fps / 15;  // 2 at 29.97, 4 at 59.94
    const std::int64_t perTenMinutes = fps * 600 - 9 * skipped;
    const std::int64_t perMinute = fps * 60 - skipped;
    const std::int64_t tens = frame / perTenMinutes;
    const std::int64_t rest = frame % perTenMinutes;
    frame += 9 * skipped * tens;
    if (rest > skipped) frame += skipped * ((rest - skipped) / perMinute);
  }
  const std::int64_t seconds = frame / fps;
  std::string out;
  out.reserve(11);
  appendTwoDigits(out, seconds / 3600 % 24);
  out += ':';
  appendTwoDigits(out, seconds / 60 % 60);
  out += ':';
  appendTwoDigits(out, seconds % 60);
  out += drop ? ';' : ':';
  // Rates above 99 frames per second need a third digit.
  const std::int64_t frames = frame % fps;
  if (frames >= 100) out += char('0' + frames / 100 % 10);
  appendTwoDigits(out, frames);
  return out;
}

std::int64_t oneHourFrame(Rational rate, bool dropFrame) {
  const std::int64_t fps = nominalRate(rate);
  if (countsDropFrame(rate, dropFrame)) return fps * 3600 - 6 * 9 * (fps / 15);  // 107892 at 29.97
  return fps * 3600;
}

std::int64_t dayFrames(Rational rate, bool dropFrame) { return 24 * oneHourFrame(rate, dropFrame); }

std::string oneLine(std::string_view text) {
  return cleanUtf8(text, [](std::string& out, char) { out += ' '; });
}

}  // namespace EditList
