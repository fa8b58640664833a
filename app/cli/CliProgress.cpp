#include "app/cli/CliProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/cli/CliText.h"

namespace {

int terminalWidth() {
  if (const char* columns = std::getenv("COLUMNS")) {
    const int width = std::atoi(columns);
    if (width >= 40 && width <= 1000) return width;
  }
  return 80;
}

}  // namespace

CliProgress::CliProgress(std::string name, bool terminal, std::FILE* out)
    : name_(terminalSafe(name)), terminal_(terminal), out_(out) {}

std::string CliProgress::phaseOf(const std::string& text) {
  // "Analyzing frame 35/100" and "Analyzing frame 36/100" are one phase.
  const auto digit = text.find_first_of("0123456789");
  return digit == std::string::npos ? text : text.substr(0, digit);
}

std::string CliProgress::barLine(const std::string& name, double fraction,
                                 const std::string& text, const std::string& timeLeft,
                                 int width) {
  fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  const int percent = int(std::floor(fraction * 100));
  std::string tail = (percent < 10 ? "   " : percent < 100 ? "  " : " ") +
                     std::to_string(percent) + "%";
  if (!text.empty()) tail += "  " + text;
  if (!timeLeft.empty()) tail += "  " + timeLeft;
  const int barWidth = 20;
  std::string shownName = name;
  const int room = width - 1 - barWidth - 3 - int(tail.size());
  if (room < 8) {
    shownName.clear();
  } else if (int(shownName.size()) > room) {
    shownName = "..." + shownName.substr(shownName.size() - std::size_t(room - 3));
  }
  const int filled = int(std::lround(fraction * barWidth));
  std::string line = shownName.empty() ? "" : shownName + " ";
  line += "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') + "]";
  line += tail;
  if (int(line.size()) > width - 1) line.resize(std::size_t(std::max(0, width - 1)));
  return line;
}

void CliProgress::progress(double fraction, const std::string& text) {
  fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  const std::string phase = phaseOf(text);
  const bool newPhase = phase != phase_;
  if (newPhase) {
    phase_ = phase;
    lastTenth_ = -1;
    eta_.restart(now);  // the transcode and the second run have times of their own
  }
  if (terminal_) {
    // About ten redraws a second are enough for the eye.
    if (!newPhase && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const std::string line =
        barLine(name_, fraction, terminalSafe(text), eta_.text(fraction, now), terminalWidth());
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
    drawn_ = true;
    return;
  }
  const int tenth = int(fraction * 10);
  if (!newPhase && tenth == lastTenth_) return;
  lastTenth_ = tenth;
  std::string line = name_ + ": " + std::to_string(int(fraction * 100)) + "%";
  if (!text.empty()) line += " " + terminalSafe(text);
  const std::string left = eta_.text(fraction, now);
  if (!left.empty()) line += " (" + left + ")";
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void CliProgress::finish() {
  std::lock_guard lock(mutex_);
  if (terminal_ && drawn_) {
    std::fprintf(out_, "\r\x1b[K");
    std::fflush(out_);
  }
  drawn_ = false;
}
