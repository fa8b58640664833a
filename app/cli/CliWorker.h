#pragma once
// A worker process of --jobs: vexlo-cli started by vexlo-cli with --worker and the run's
// analysis options. It reads tasks (a video and where its exports go) on standard input,
// analyses one at a time in this process, and sends its progress and each outcome on
// standard output (CliWire messages); warnings go to standard error, which the parent shows.
// It ends when its input ends, when a signal stops it (the analysis is aborted and cleaned
// up as in a run one by one) or when its parent dies.

#include <atomic>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/CliSession.h"
#include "app/cli/CliWire.h"

int runWorker(const CliOptions& options, const CliRunSettings& settings, const std::atomic<bool>& interrupted);

// The command line of a worker for these options (without the program name).
std::vector<std::string> workerArguments(const CliOptions& options);

// The task message the parent sends: index, video, export stem ("" for none), notice.
CliMessage taskMessage(std::size_t index, const std::string& file, const std::string& stem, const std::string& notice);
