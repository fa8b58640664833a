#include "app/cli/CliRunProgress.h"

#include "app/cli/CliText.h"

#include <algorithm>
#include <cmath>

#include "app/cli/CliProgress.h"

CliRunProgress::CliRunProgress(std::size_t total, bool show, bool terminal, std::FILE* out)
    : total_(total), show_(show), terminal_(terminal), out_(out) {}

void CliRunProgress::started(std::size_t index) { running_[index] = 0.0; }

void CliRunProgress::progress(std::size_t index, double fraction) {
  if (!std::isfinite(fraction)) return;
  const auto found = running_.find(index);
  if (found == running_.end()) return;
  found->second = std::clamp(fraction, 0.0, 1.0);
  draw(false);
}

void CliRunProgress::finished(std::size_t index, const std::string& name) {
  running_.erase(index);
  ++done_;
  if (!show_) return;
  if (terminal_) {
    draw(true);
  } else {
    std::string text = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + terminalSafe(name) + " done";
    if (!running_.empty()) text += "  " + std::to_string(running_.size()) + " running";
    const std::string left = eta_.text(fraction());
    if (!left.empty() && done_ < total_) text += "  " + left;
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }
}

void CliRunProgress::tick() { draw(false); }

double CliRunProgress::fraction() const {
  if (total_ == 0) return 1.0;
  double sum = double(done_);
  for (const auto& [index, fraction] : running_) sum += fraction;
  return std::clamp(sum / double(total_), 0.0, 1.0);
}

std::string CliRunProgress::status() const {
  std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " files";
  if (!running_.empty()) text += "  " + std::to_string(running_.size()) + " running";
  const std::string left = eta_.text(fraction());
  if (!left.empty() && done_ < total_) text += "  " + left;
  return text;
}

void CliRunProgress::draw(bool force) {
  if (!show_ || !terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastDraw_ = now;
  const std::string bar = CliProgress::barLine("", fraction(), status(), "", 80);
  std::fprintf(out_, "\r%s\x1b[K", bar.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void CliRunProgress::line(const std::string& text) {
  if (terminal_ && drawn_) std::fprintf(out_, "\r\x1b[K");
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
  drawn_ = false;
  draw(true);
}

void CliRunProgress::clear() {
  if (terminal_ && drawn_) {
    std::fprintf(out_, "\r\x1b[K");
    std::fflush(out_);
  }
  drawn_ = false;
}
