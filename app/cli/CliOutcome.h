#pragma once
// What became of one video of a run, ready to print and to add to the summary: made where
// the video was analysed (in this process, or in a worker of --jobs, which sends it over its
// pipe) so that both ways print the same bytes.

#include <cstddef>
#include <optional>
#include <string>

#include "app/cli/CliReport.h"
#include "app/cli/CliSummary.h"
#include "app/cli/CliWire.h"

struct CliOutcome {
  std::size_t index = 0;     // of the input in the run
  std::string jsonLine;      // for --json
  std::string textReport;    // otherwise (may be empty: nothing was analysed)
  std::string noticeLine;    // for standard error; empty when none
  std::string errorLine;     // for standard error; empty when none
  bool failed = false;       // counts for exit status 1
  bool interrupted = false;  // stopped by a signal: no summary row
  CliSummaryRow row;
};

CliOutcome outcomeOf(std::size_t index, const CliFileResult& result, double seconds);

CliMessage encodeOutcome(const CliOutcome& outcome);
// Absent when the message is not an outcome.
std::optional<CliOutcome> decodeOutcome(const CliMessage& message);
