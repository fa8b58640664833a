#include "app/cli/CliWorker.h"

#include "app/cli/CliText.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "app/cli/CliOutcome.h"
#include "app/cli/CliWorkDir.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Prefs.h"
#include "app/cli/CliWire.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Progress.h"

namespace {

// Writes all of it to standard output; false when the parent is gone.
bool send(const CliMessage& message) {
  const std::string bytes = encodeMessage(message);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Forwards the analysis' progress to the parent: a report per hundredth or per quarter
// second at most, so that the pipe carries little.
class WireProgress : public QXProgress {
 public:
  explicit WireProgress(std::size_t index) : index_(std::to_string(index)) {}
  void progress(double fraction, const std::string& text) override {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const int hundredth = int(fraction * 100);
    if (hundredth == last_ && now - lastSent_ < std::chrono::milliseconds(250)) return;
    last_ = hundredth;
    lastSent_ = now;
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, fraction);
    send({"progress", index_, ec == std::errc() ? std::string(buffer, end) : "0", text});
  }

 private:
  const std::string index_;
  std::mutex mutex_;  // keeps messages whole and guards the fields below
  int last_ = -1;
  std::chrono::steady_clock::time_point lastSent_{};
};

std::string floatText(float value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

CliMessage taskMessage(std::size_t index, const std::string& file, const std::string& stem, const std::string& notice) {
  return {"task", std::to_string(index), file, stem, notice};
}

std::vector<std::string> workerArguments(const CliOptions& o) {
  std::vector<std::string> a{"--worker"};
  if (o.method) a.insert(a.end(), {"--method", *o.method == VexloPrefs::Analysis::Method::detailed ? "detailed" : "faster"});
  if (o.threshold) a.insert(a.end(), {"--threshold", floatText(*o.threshold)});
  if (o.sensitivity) a.insert(a.end(), {"--sensitivity", floatText(*o.sensitivity)});
  if (o.multithread) a.push_back("--multithread");
  if (o.threads) a.insert(a.end(), {"--threads", std::to_string(*o.threads)});
  if (o.exportKind)
    a.insert(a.end(), {"--export", *o.exportKind == VexloPrefs::Export::Kind::timeline ? "timeline" : "markers"});
  if (!o.exportFormats.empty()) {
    std::string formats;
    for (VexloPrefs::Export::Format f : o.exportFormats) formats += (formats.empty() ? "" : ",") + std::string(VexloExport::formatName(f));
    a.insert(a.end(), {"--export-format", formats});
  }
  if (o.noExport) a.push_back("--no-export");
  if (o.noRetry) a.push_back("--no-retry");
  if (o.transitions) a.push_back(*o.transitions ? "--transitions" : "--no-transitions");
  if (o.quiet) a.push_back("--quiet");
  if (o.workDir) a.insert(a.end(), {"--work-dir", *o.workDir});
  return a;
}

int runWorker(const CliOptions& options, const CliRunSettings& base, const std::atomic<bool>& interrupted) {
  // A parent that dies stops its workers as Ctrl-C would.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 1;
  // The parent has said what is wrong with the settings already.
  prefs_setProblemHandler([](const std::string&) {});
  std::string why;
  const std::optional<CliWorkDir> workDir = CliWorkDir::create(CliWorkDir::base(options.workDir), &why);
  if (!workDir) {
    std::fprintf(stderr, "vexlo-cli: %s\n", terminalSafe(why).c_str());
    return 1;
  }
  Vexlo::setRetryFolder(workDir->folder());

  CliMessageReader reader;
  char buffer[4096];
  for (;;) {
    std::optional<CliMessage> task = reader.next();
    if (!task) {
      if (reader.broken() || interrupted.load()) return 1;
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the parent has no more work
      reader.feed(buffer, std::size_t(n));
      continue;
    }
    if (task->size() != 5 || (*task)[0] != "task") return 1;
    std::size_t index = 0;
    const std::string& indexText = (*task)[1];
    if (std::from_chars(indexText.data(), indexText.data() + indexText.size(), index).ec != std::errc()) return 1;
    CliOutputPlan plan;
    if (!(*task)[3].empty()) plan.stem = (*task)[3];
    if (!(*task)[4].empty()) plan.notice = (*task)[4];
    WireProgress progress(index);
    CliRunSettings settings = base;
    settings.progressTo = &progress;
    const auto start = std::chrono::steady_clock::now();
    const CliFileResult result = analyseVideo((*task)[2], settings, interrupted, plan);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!send(encodeOutcome(outcomeOf(index, result, seconds)))) return 1;
    if (result.interrupted) return 1;
  }
}
