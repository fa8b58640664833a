#pragma once
// Receivers of progress reports and things that can be told to stop.

#include <string>

class QXProgress {
 public:
  virtual ~QXProgress() = default;
  // fraction in 0..1; text is a status line for the user. Called on any thread.
  virtual void progress(double fraction, const std::string& text) = 0;
};

class QXAbortable {
 public:
  virtual ~QXAbortable() = default;
  virtual void abort() = 0;
};
