#include "app/cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/cli/CliSummary.h"
#include "cuts/VexloExport.h"

namespace {

std::optional<float> parseFloat(const std::string& text) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);  // never the locale's comma
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// "fcpxml,edl" -> the formats in order, each once; absent when any name is not a format.
std::optional<std::vector<VexloPrefs::Export::Format>> parseFormats(const std::string& text) {
  std::vector<VexloPrefs::Export::Format> formats;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const std::optional<VexloPrefs::Export::Format> format = VexloExport::formatFromName(name);
    if (!format) return std::nullopt;
    if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return formats;
}

// 100 for a limit of 100.0f.
std::string wholeText(float limit) { return std::to_string(std::lround(limit)); }

}  // namespace

std::optional<std::string> threadsNote(const VexloPrefs& prefs, int cores) {
  if (!prefs.analysis.multithread) return std::nullopt;
  const int workers = prefs.analysis.workerThreads(cores);
  if (workers >= prefs.analysis.nThreads) return std::nullopt;
  return std::to_string(prefs.analysis.nThreads) + " threads asked for, but this machine lets it use " +
         std::to_string(cores) + (cores == 1 ? " core" : " cores") + ": analysing on " +
         std::to_string(workers) + (workers == 1 ? " thread" : " threads");
}

void CliOptions::applyTo(VexloPrefs& prefs) const {
  if (method) prefs.analysis.analysis = *method;
  if (sensitivity) prefs.analysis.sensitivity = *sensitivity;
  if (multithread) prefs.analysis.multithread = true;
  if (threads) prefs.analysis.nThreads = *threads;
  if (threshold) prefs.postAnalysis.threshold = *threshold;
  if (exportKind) prefs.export_.export_ = *exportKind;
  if (transitions) prefs.analysis.findTransitions = *transitions;
  if (!exportFormats.empty()) prefs.export_.format = exportFormats.front();
}

CliParse parseCommandLine(const std::vector<std::string>& arguments) {
  CliParse parse;
  CliOptions& o = parse.options;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    std::string arg = arguments[k];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.videos.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" and "--name value" both work for options with a value.
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (k + 1 < arguments.size()) return arguments[++k];
      return std::nullopt;
    };
    const auto fail = [&](const std::string& message) {
      parse.error = message;
      return parse;
    };
    const auto takesNoValue = [&] { return !inlineValue; };

    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version" || arg == "-V") {
      o.version = true;
    } else if ((arg == "--json" || arg == "--quiet" || arg == "-q" || arg == "--no-export" ||
                arg == "--no-retry" || arg == "--multithread" || arg == "--recursive" ||
                arg == "--skip-existing" || arg == "--worker" || arg == "--transitions" ||
                arg == "--no-transitions") &&
               !takesNoValue()) {
      return fail(arg + " takes no value");
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--quiet" || arg == "-q") {
      o.quiet = true;
    } else if (arg == "--no-export") {
      o.noExport = true;
    } else if (arg == "--no-retry") {
      o.noRetry = true;
    } else if (arg == "--transitions" || arg == "--no-transitions") {
      o.transitions = arg == "--transitions";
    } else if (arg == "--multithread") {
      o.multithread = true;
    } else if (arg == "--recursive" || arg == "-r") {
      o.recursive = true;
    } else if (arg == "--skip-existing") {
      o.skipExisting = true;
    } else if (arg == "-0" || arg == "--null") {
      o.nulSeparated = true;
    } else if (arg == "--worker") {
      o.worker = true;
    } else if (arg == "--output-dir" || arg == "--relative-to" || arg == "--work-dir" ||
               arg == "--files-from" || arg == "--summary") {
      const std::optional<std::string> v = value();
      if (!v || v->empty()) return fail(arg + " wants a path");
      (arg == "--output-dir"    ? o.outputDir
       : arg == "--relative-to" ? o.relativeTo
       : arg == "--work-dir"    ? o.workDir
       : arg == "--files-from"  ? o.filesFrom
                                : o.summary) = *v;
    } else if (arg == "--jobs" || arg == "-j") {
      const std::optional<std::string> v = value();
      const std::optional<std::int64_t> number = v ? parseInteger(*v) : std::nullopt;
      if (!number || *number < 1 || *number > 256) return fail("--jobs wants a whole number from 1 to 256");
      o.jobs = int(*number);
    } else if (arg == "--method") {
      const std::optional<std::string> v = value();
      if (v == "faster")
        o.method = VexloPrefs::Analysis::Method::faster;
      else if (v == "detailed")
        o.method = VexloPrefs::Analysis::Method::detailed;
      else
        return fail("--method wants faster or detailed");
    } else if (arg == "--export") {
      const std::optional<std::string> v = value();
      if (v == "markers")
        o.exportKind = VexloPrefs::Export::Kind::markers;
      else if (v == "timeline")
        o.exportKind = VexloPrefs::Export::Kind::timeline;
      else
        return fail("--export wants markers or timeline");
    } else if (arg == "--export-format") {
      const std::optional<std::string> v = value();
      const std::optional<std::vector<VexloPrefs::Export::Format>> formats =
          v ? parseFormats(*v) : std::nullopt;
      if (!formats) return fail("--export-format wants fcpxml, otio, edl or csv, or several: fcpxml,edl");
      o.exportFormats = *formats;
    } else if (arg == "--threshold" || arg == "--sensitivity") {
      // The ranges the settings file is held to: a value the settings could not hold is
      // refused rather than run.
      using Limits = VexloPrefs::Limits;
      const bool threshold = arg == "--threshold";
      const float low = threshold ? Limits::minThreshold : Limits::minSensitivity;
      const float high = threshold ? Limits::maxThreshold : Limits::maxSensitivity;
      const std::optional<std::string> v = value();
      const std::optional<float> number = v ? parseFloat(*v) : std::nullopt;
      if (!number || *number < low || *number > high)
        return fail(arg + " wants a number from " + wholeText(low) + " to " + wholeText(high) +
                    ", such as " + (threshold ? "3.0" : "10.0"));
      (threshold ? o.threshold : o.sensitivity) = number;
    } else if (arg == "--threads") {
      using Limits = VexloPrefs::Limits;
      const std::optional<std::string> v = value();
      const std::optional<std::int64_t> number = v ? parseInteger(*v) : std::nullopt;
      if (!number || *number < Limits::minThreads || *number > Limits::maxThreads)
        return fail("--threads wants a whole number from " + std::to_string(Limits::minThreads) +
                    " to " + std::to_string(Limits::maxThreads));
      o.threads = number;
      o.multithread = true;
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (o.help || o.version) return parse;
  if (o.videos.empty() && !o.filesFrom && !o.worker) parse.error = "no video given";
  else if (o.relativeTo && !o.outputDir) parse.error = "--relative-to needs --output-dir";
  else if (o.skipExisting && o.noExport) parse.error = "--skip-existing looks at the exports; it cannot go with --no-export";
  else if (o.nulSeparated && !o.filesFrom) parse.error = "-0 goes with --files-from";
  else if (o.summary && !summaryFormatOf(*o.summary)) parse.error = "--summary wants a file name ending in .csv or .jsonl";
  return parse;
}

std::string usageText() {
  return R"(Usage: vexlo-cli [options] VIDEO...

Finds the cuts of each video with the saved settings, prints them as timecodes and writes
the export beside the video: NAME.fcpxml (Final Cut Pro), NAME.otio (OpenTimelineIO),
NAME.edl (CMX 3600) or NAME.csv (the cut list). The options change the settings for this
run only; nothing is saved.

Options:
  --method faster|detailed   faster: a first pass every N frames; detailed: every frame
  --threshold X              cut threshold on the normalised difference, 0 to 100
                             (default 3.0)
  --sensitivity X            first-pass threshold of the faster method, 0 to 100
                             (default 10.0)
  --multithread              analyse on several threads
  --threads N                analyse on N threads, 1 to 256, at most one per core
                             (implies --multithread)
  --export markers|timeline  a marker at every cut, or one clip per shot on a timeline
  --export-format F[,F...]   fcpxml, otio, edl or csv; several: --export-format fcpxml,edl
  --transitions              list dissolves, fades and dips as transitions (one mark each,
                             no cuts inside them); --no-transitions: hard cuts only
  --no-export                write no export file
  --no-retry                 a video without any cut is not analysed a second time on a
                             ProRes copy (a single take then ends after its first pass)
  --json                     one JSON object per line and video on standard output

Many files:
  -r, --recursive            folders given: every video in them and below (.mov, .mp4,
                             .mpeg4, .m4v, in any case)
  --files-from LIST          the videos listed in LIST, one path a line ("-": standard input)
  -0, --null                 the list is separated by NUL bytes (find -print0)
  --output-dir DIR           write the exports in DIR under the video's name, not beside it
  --relative-to ROOT         with --output-dir: keep each video's folders below ROOT
  --work-dir DIR             temporary files (the retry's ProRes copy) go to DIR; default
                             $XDG_CACHE_HOME/vexlo (~/.cache/vexlo); never beside a video
  --skip-existing            skip a video whose every export exists and is newer than it
  --summary FILE             a row per video in FILE (.csv or .jsonl): path, frames, frame
                             rate, cuts, transitions, status, error, seconds; kept up to
                             date as the run goes
  -j, --jobs N               analyse N videos at once, each in a process of its own
  -q, --quiet                no progress and no warnings, only results and errors
  -h, --help                 this text
  -V, --version              the version

Progress and warnings go to standard error. Exit status: 0 when every video was analysed
(and exported) or skipped, 1 when any failed, 2 on a bad command line; 128 + the signal's
number when a signal (Ctrl-C) stopped the run.
)";
}
