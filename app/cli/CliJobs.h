#pragma once
// --jobs N: N videos at once, each analysed in a worker process (vexlo-cli --worker).
//
// Processes, not threads: the analysis session is one per process, and a process keeps a
// video that crashes its decoder or runs out of memory to itself: the parent reports
// that file as failed, starts a fresh worker and goes on. Workers live for many videos (no
// start-up per file) and take one task at a time, so no work waits in a worker's queue.
// Workers run in a process group of their own: Ctrl-C reaches the parent alone, which asks
// each worker once to stop (SIGTERM), so that every one aborts its analysis and deletes what
// it wrote, and then waits for them all; a worker that does not end within 30 s is killed.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/CliOutcome.h"
#include "app/cli/CliRunProgress.h"

struct CliJobTask {
  std::size_t index = 0;
  std::string file;
  std::string stem;    // where the exports go, "" for none
  std::string notice;  // of the output plan
};

// Runs the tasks on `jobs` workers started as `program arguments`; calls `done` on this
// thread for every outcome as it comes (in the order they finish). Returns when every task
// has an outcome, or, after an interruption, when every worker has ended (the tasks not yet
// finished have none).
void runJobs(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<CliJobTask>& tasks, int jobs, const std::atomic<bool>& interrupted,
             CliRunProgress& progress, const std::function<void(const CliOutcome&)>& done);
