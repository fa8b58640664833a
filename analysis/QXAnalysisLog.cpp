#include "analysis/QXAnalysisLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

bool enabledFromEnvironment() {
  const char* v = std::getenv("VEXLO_LOG");
  return v && std::strcmp(v, "1") == 0;
}

std::atomic<bool>& enabledFlag() {
  static std::atomic<bool> flag{enabledFromEnvironment()};
  return flag;
}

std::mutex& sinkMutex() {  // guards sink() and serialises the lines
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

}  // namespace

bool qxLogEnabled() { return enabledFlag().load(std::memory_order_relaxed); }

void qxSetLogEnabled(bool enabled) { enabledFlag().store(enabled); }

void qxLog(std::string_view line) {
  if (!qxLogEnabled()) return;
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    sink()(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void qxSetLogSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}
