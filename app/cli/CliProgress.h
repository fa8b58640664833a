#pragma once
// The progress display of vexlo-cli on standard error: a bar with the time left that
// redraws itself on a terminal, plain lines (every tenth and at each new phase) otherwise.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/kit/LocalETA.h"
#include "platform/kit/Progress.h"

class CliProgress : public QXProgress {
 public:
  // terminal: redraw one line in place; otherwise print plain lines.
  CliProgress(std::string name, bool terminal, std::FILE* out = stderr);
  // Called from the analysis threads.
  void progress(double fraction, const std::string& text) override;
  // Clears the bar line (terminal) so that what follows starts on a clean line.
  void finish();

  // One bar line: "name [#######.............]  35%  Analyzing frame 35/100  4s left".
  static std::string barLine(const std::string& name, double fraction, const std::string& text,
                             const std::string& timeLeft, int width);

 private:
  static std::string phaseOf(const std::string& text);

  const std::string name_;
  const bool terminal_;
  std::FILE* const out_;
  std::mutex mutex_;  // guards everything below and keeps lines whole
  LocalETA eta_;
  std::string phase_;
  int lastTenth_ = -1;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};
