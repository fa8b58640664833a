#pragma once
// A run of vexlo-cli over its videos: gathers them (arguments, --files-from, --recursive),
// plans where their exports go, skips those done (--skip-existing), analyses the rest one
// by one in this process or N at once in worker processes (--jobs), prints each result and
// keeps the summary (--summary) up to date.

#include <atomic>

#include "app/cli/CliOptions.h"
#include "app/cli/CliSession.h"

// The exit status: 0 when every video was analysed (and exported) or skipped, 1 when any
// failed, 2 when the run could not start (a list, output folder or summary that cannot be
// used). After an interruption the caller decides (128 + the signal).
int runBatch(const CliOptions& options, const CliRunSettings& settings, const std::atomic<bool>& interrupted);
