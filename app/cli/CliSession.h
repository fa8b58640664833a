#pragma once
// Runs one video through the analysis session headless: the analysis goes on in the
// background while the calling (main) thread runs XMain's loop, which the completion quits.

#include <atomic>
#include <string>

#include "app/cli/CliOptions.h"
#include "app/cli/CliReport.h"

struct CliRunSettings {
  bool showProgress = true;
  bool terminal = false;  // standard error is a terminal: draw a bar
  bool exportFile = true;
};

// Analyses the file and, when asked, writes its FCPXML. An interruption (interrupted set
// and the loop quit) aborts the analysis.
CliFileResult analyseVideo(const std::string& file, const CliRunSettings& settings,
                           const std::atomic<bool>& interrupted);
