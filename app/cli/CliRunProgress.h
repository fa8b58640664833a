#pragma once
// The progress of a run with --jobs on standard error: files done of the total and the time
// left for the whole run, from the files done and the fractions of those running. On a
// terminal one line redraws itself; otherwise a line is printed per finished file.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "platform/kit/LocalETA.h"

class CliRunProgress {
 public:
  // total: the videos to analyse (skipped and refused ones are not counted).
  CliRunProgress(std::size_t total, bool show, bool terminal, std::FILE* out = stderr);

  void started(std::size_t index);
  void progress(std::size_t index, double fraction);
  void finished(std::size_t index, const std::string& name);
  // Redraws the bar (its time left) when due.
  void tick();
  // Prints a line of its own (a warning), the bar cleared first and drawn again after.
  void line(const std::string& text);
  void clear();

  // The fraction of the whole run: (done + the running files' fractions) / total.
  double fraction() const;
  // "3/11 files  2 running  4m 10s left".
  std::string status() const;

 private:
  void draw(bool force);

  const std::size_t total_;
  const bool show_, terminal_;
  std::FILE* const out_;
  LocalETA eta_;
  std::size_t done_ = 0;
  std::map<std::size_t, double> running_;  // index -> fraction
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};
