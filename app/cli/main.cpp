// vexlo-cli: finds the cuts of videos headless, with the saved settings, and writes their
// export (FCPXML, OpenTimelineIO, EDL or CSV) beside them or in an output folder; many at
// once with --jobs (CliBatch). See usageText() for the options.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/QXAnalysisLog.h"
#include "app/cli/CliBatch.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliReport.h"
#include "app/cli/CliSession.h"
#include "app/cli/CliText.h"
#include "app/cli/CliWorker.h"
#include "app/cli/CliUIServices.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Cores.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Prefs.h"
#include "platform/kit/Temporaries.h"
#include "platform/kit/TerminationSignals.h"
#include "platform/kit/Text.h"
#include "platform/kit/UIServices.h"

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};

// Ctrl-C, SIGTERM, SIGHUP and every other signal that would end the process are taken by a
// thread of their own, which asks the main loop to stop; the analysis (and a transcode of its
// retry) is aborted there and cleans up. The process then ends with 128 + the signal's
// number. A second signal removes what is still being written and ends it at once.
void watchSignals() {
  TerminationSignals::watch([](int received) {
    interruptSignal.store(received);  // before the flag, which the main thread reads first
    interrupted.store(true);
    XMain::quit();
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // file names in the user's encoding; numbers never use it
  watchSignals();

  std::vector<std::string> arguments(argv + 1, argv + argc);
  const CliParse parse = parseCommandLine(arguments);
  if (parse.options.help) {
    std::cout << usageText();
    return 0;
  }
  if (parse.options.version) {
    std::cout << "vexlo-cli " << VersionUpdate::getBuildLongString() << "\n";
    return 0;
  }
  if (!parse.error.empty()) {
    std::cerr << "vexlo-cli: " << parse.error << "\nTry 'vexlo-cli --help' for more information.\n";
    return 2;
  }
  const CliOptions& options = parse.options;

  // The engine's diagnostic log (VEXLO_LOG=1) must not mix with the results on stdout.
  qxSetLogSink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  });

  const bool terminal = isatty(STDERR_FILENO) == 1;
  // Settings that cannot be used as they are: said once, on a line of its own.
  prefs_setProblemHandler([terminal](const std::string& text) {
    std::fprintf(stderr, "%svexlo-cli: %s\n", terminal ? "\r\x1b[K" : "", terminalSafe(text).c_str());
    std::fflush(stderr);
  });
  setUIServices(std::make_shared<CliUIServices>(options.quiet, terminal));
  XMain::markCurrentThreadAsMain();
  Vexlo::setPrefsOverride([options](VexloPrefs& prefs) { options.applyTo(prefs); });
  // Said once, by the process the user started (not by each worker of --jobs).
  if (const std::optional<std::string> note = threadsNote(Vexlo::prefs(), usableCores());
      note && !options.quiet && !options.worker)
    std::cerr << "vexlo-cli: " << *note << std::endl;
  if (options.threshold) Vexlo::setThreshold(*options.threshold);
  if (options.noRetry) Vexlo::setAutomaticRetry(false);

  CliRunSettings settings;
  settings.showProgress = !options.quiet;
  settings.terminal = terminal;
  settings.exportFile = !options.noExport;
  settings.exportFormats = options.exportFormats;

  const int status = options.worker ? runWorker(options, settings, interrupted) : runBatch(options, settings, interrupted);
  if (interrupted.load()) {
    // The aborted run stops its transcode within a frame or two and deletes what it wrote; a
    // step of it waiting for the main thread needs that thread to run its blocks.
    for (int k = 0; k < 100 && !Vexlo::waitForRunsToEnd(0.05); ++k) XMain::processPending();
    Temporaries::removeHeld();  // whatever a run still writing could not remove in time
    return 128 + interruptSignal.load();
  }
  return status;
}
