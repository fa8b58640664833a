#pragma once
// Runs one video through the analysis session headless: the analysis goes on in the
// background while the calling (main) thread runs XMain's loop, which the completion quits.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/CliOutputPaths.h"
#include "app/cli/CliReport.h"
#include "platform/kit/Progress.h"

struct CliRunSettings {
  bool showProgress = true;
  bool terminal = false;  // standard error is a terminal: draw a bar
  bool exportFile = true;
  // The documents to write, in order; empty: the format of the settings.
  std::vector<VexloPrefs::Export::Format> exportFormats;
  std::string progressPrefix;          // before the name on the bar: "[3/11] "
  QXProgress* progressTo = nullptr;    // takes the reports instead of the bar (a worker)
};

// Analyses the file and, when asked, writes its export documents (the formats of the
// settings or of --export-format) where the plan says (beside the video, or in the output
// folder, whose sub-folders are made as needed). A run that could not decode the frames is
// an error, with no export. An interruption (interrupted set and the loop quit) aborts the
// analysis.
CliFileResult analyseVideo(const std::string& file, const CliRunSettings& settings,
                           const std::atomic<bool>& interrupted, const CliOutputPlan& plan);

// The formats written: those asked for, else the one of the settings; none with --no-export.
std::vector<VexloPrefs::Export::Format> exportFormatsOf(const CliRunSettings& settings);
