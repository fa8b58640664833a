#include "app/cli/CliBatch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "app/cli/CliInputs.h"
#include "app/cli/CliJobs.h"
#include "app/cli/CliOutcome.h"
#include "app/cli/CliOutputPaths.h"
#include "app/cli/CliRunProgress.h"
#include "app/cli/CliSummary.h"
#include "app/cli/CliText.h"
#include "app/cli/CliWorkDir.h"
#include "app/cli/CliWorker.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Dispatch.h"

namespace fs = std::filesystem;

namespace {

int usageError(const std::string& message) {
  std::cerr << "vexlo-cli: " << terminalSafe(message) << "\n";
  return 2;
}

// The result of a video whose exports are all newer than it.
CliFileResult skippedResult(const std::string& file, const fs::path& stem, const std::vector<std::string>& extensions) {
  CliFileResult result;
  result.file = file;
  result.skipped = true;
  result.notice = "skipped: its exports are newer than the video";
  for (const std::string& extension : extensions) result.exports.push_back({extension, exportPath(stem, extension).string()});
  if (!result.exports.empty()) result.exportPath = result.exports.front().path;
  return result;
}

// The reader of the results is gone (a broken pipe: `vexlo-cli ... | head`). SIGPIPE is
// blocked, so the write only failed: the process sends the signal to itself, and the run
// ends as any signal ends it, cleanly (the watcher of main.cpp sets `interrupted`).
void endOnABrokenPipe(const std::atomic<bool>& interrupted) {
  ::kill(::getpid(), SIGPIPE);
  for (int k = 0; k < 200 && !interrupted.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int runBatch(const CliOptions& options, const CliRunSettings& settings, const std::atomic<bool>& interrupted) {
  const CliInputList list = collectInputs(options);
  if (!list.error.empty()) return usageError(list.error);
  const std::vector<CliInput>& inputs = list.inputs;

  std::vector<std::string> extensions;
  for (VexloPrefs::Export::Format format : exportFormatsOf(settings))
    extensions.push_back(VexloExport::formatName(format));

  CliOutputRoots roots;
  if (options.outputDir) {
    std::error_code ec;
    fs::create_directories(*options.outputDir, ec);
    if (ec || !fs::is_directory(*options.outputDir))
      return usageError("--output-dir " + *options.outputDir + ": cannot be made" + (ec ? ": " + ec.message() : ""));
    roots.outputDir = *options.outputDir;
  }
  if (options.relativeTo) roots.relativeTo = *options.relativeTo;
  const std::vector<CliOutputPlan> plans = planOutputs(inputs, roots, extensions);

  std::optional<CliSummary> summary;
  if (options.summary) {
    std::string why;
    summary = CliSummary::open(*options.summary, &why);
    if (!summary) return usageError("--summary " + why);
  }

  // Temporary files of this process (the retry's copy); workers make their own.
  const fs::path workBase = CliWorkDir::base(options.workDir);
  std::string workError;
  const std::optional<CliWorkDir> workDir =
      options.jobs == 1 ? CliWorkDir::create(workBase, &workError) : std::nullopt;
  if (options.jobs == 1 && !workDir) return usageError(workError);
  if (workDir) Vexlo::setRetryFolder(workDir->folder());
  if (!workDir) CliWorkDir::sweepStale(workBase);

  bool anyFailed = false;
  bool summaryFailed = false;
  std::optional<CliRunProgress> runProgress;
  const auto report = [&](const CliOutcome& outcome) {
    if (runProgress) runProgress->clear();
    if (options.json) {
      std::cout << outcome.jsonLine << std::endl;
    } else {
      std::cout << outcome.textReport << std::flush;
    }
    if (!std::cout && !interrupted.load()) endOnABrokenPipe(interrupted);
    const bool speak = !(options.json && options.quiet);
    if (!outcome.noticeLine.empty() && speak) std::cerr << outcome.noticeLine << std::endl;
    if (!outcome.errorLine.empty() && speak) std::cerr << outcome.errorLine << std::endl;
    if (outcome.failed) anyFailed = true;
    if (summary && !outcome.interrupted) {
      summary->add(outcome.row);
      std::string why;
      if (!summary->writeIfDue(&why) && !summaryFailed) {
        std::cerr << "vexlo-cli: " << why << std::endl;
        summaryFailed = true;
      }
    }
  };

  // What needs no analysis is settled first: refused inputs and, with --skip-existing,
  // videos whose exports are newer.
  std::vector<CliJobTask> tasks;
  std::vector<std::optional<CliOutcome>> settled(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const CliInput& input = inputs[k];
    const CliOutputPlan& plan = plans[k];
    if (input.error || plan.error) {
      CliFileResult result;
      result.file = input.path;
      result.method = Vexlo::prefs().analysis.analysis == VexloPrefs::Analysis::Method::detailed ? "detailed" : "faster";
      result.error = input.error ? *input.error : *plan.error;
      settled[k] = outcomeOf(k, result, 0);
    } else if (options.skipExisting && plan.stem && exportsAreNewer(input.path, *plan.stem, extensions)) {
      settled[k] = outcomeOf(k, skippedResult(input.path, *plan.stem, extensions), 0);
    } else {
      tasks.push_back({k, input.path, plan.stem ? plan.stem->string() : "", plan.notice.value_or("")});
    }
  }

  if (options.jobs > 1 && !tasks.empty()) {
    for (const auto& outcome : settled)
      if (outcome) report(*outcome);
    // Largest first: a long film that starts last would leave the other workers idle while
    // it runs alone at the end.
    std::vector<std::pair<std::uintmax_t, CliJobTask>> bySize;
    for (CliJobTask& task : tasks) {
      std::error_code sizeError;
      const std::uintmax_t size = fs::file_size(task.file, sizeError);
      bySize.emplace_back(sizeError ? 0 : size, std::move(task));
    }
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < tasks.size(); ++k) tasks[k] = std::move(bySize[k].second);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    runProgress.emplace(tasks.size(), settings.showProgress, settings.terminal);
    runJobs(ec ? "/proc/self/exe" : self.string(), workerArguments(options), tasks, options.jobs, interrupted,
            *runProgress, report);
  } else {
    // One by one, in the order given.
    std::size_t next = 0;
    std::size_t number = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      if (settled[k]) {
        report(*settled[k]);
        continue;
      }
      if (interrupted.load()) break;
      const CliJobTask& task = tasks[next++];
      CliOutputPlan plan;
      if (!task.stem.empty()) plan.stem = task.stem;
      if (!task.notice.empty()) plan.notice = task.notice;
      CliRunSettings one = settings;
      if (tasks.size() > 1) one.progressPrefix = "[" + std::to_string(++number) + "/" + std::to_string(tasks.size()) + "] ";
      const auto start = std::chrono::steady_clock::now();
      const CliFileResult result = analyseVideo(task.file, one, interrupted, plan);
      report(outcomeOf(k, result, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
    }
  }

  if (interrupted.load()) {
    // The aborted run stops its transcode within a frame or two and deletes what it wrote
    // (in the work folder, which goes after it); a step of it waiting for the main thread
    // needs that thread to run its blocks.
    for (int k = 0; k < 100 && !Vexlo::waitForRunsToEnd(0.05); ++k) XMain::processPending();
  }
  if (summary) {
    std::string why;
    if (!summary->write(&why)) {
      if (!summaryFailed) std::cerr << "vexlo-cli: " << why << std::endl;
      summaryFailed = true;
    }
  }
  return anyFailed || summaryFailed ? 1 : 0;
}
