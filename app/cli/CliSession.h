#pragma once
// Runs one video through the analysis session headless: the analysis goes on in the
// background while the calling (main) thread runs XMain's loop, which the completion quits.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/CliReport.h"

struct CliRunSettings {
  bool showProgress = true;
  bool terminal = false;  // standard error is a terminal: draw a bar
  bool exportFile = true;
  // The documents to write, in order; empty: the format of the settings.
  std::vector<VexloPrefs::Export::Format> exportFormats;
};

// The exports written so far in this run, and for which video.
using CliExports = std::map<std::filesystem::path, std::filesystem::path>;

// Analyses the file and, when asked, writes its export documents (the formats of the
// settings or of --export-format): beside the video, or under a free name (a notice says
// so) where another video of this run wrote its export. A run that could not decode the
// frames is an error, with no export. An interruption (interrupted set and the loop quit)
// aborts the analysis.
CliFileResult analyseVideo(const std::string& file, const CliRunSettings& settings,
                           const std::atomic<bool>& interrupted, CliExports& exports);
