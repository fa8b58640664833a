#pragma once
// The command line of vexlo-cli: options that override the saved settings for this run,
// output switches, and the videos.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cuts/VexloPrefs.h"

struct CliOptions {
  std::optional<VexloPrefs::Analysis::Method> method;
  std::optional<float> threshold;
  std::optional<float> sensitivity;
  bool multithread = false;             // --multithread (or --threads)
  std::optional<std::int64_t> threads;  // --threads N
  std::optional<VexloPrefs::Export::Kind> exportKind;
  // --export-format fcpxml,edl: the documents to write, in order, each once; empty: the
  // format of the settings.
  std::vector<VexloPrefs::Export::Format> exportFormats;
  // --transitions / --no-transitions: list dissolves, fades and dips (the setting "Find
  // dissolves and fades") or not; absent: the saved setting.
  std::optional<bool> transitions;
  bool noExport = false;
  bool noRetry = false;  // no automatic ProRes retry of a video without cuts
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> videos;  // files, and folders with --recursive

  // Batch runs (CliBatch): where the results go, which files, how many at once.
  std::optional<std::string> outputDir;   // --output-dir: exports there, not beside the video
  std::optional<std::string> relativeTo;  // --relative-to: keep the path below it as folders
  std::optional<std::string> workDir;     // --work-dir: temporary files (default the cache)
  std::optional<std::string> filesFrom;   // --files-from LIST ("-": standard input)
  bool nulSeparated = false;              // -0: the list is NUL-separated
  bool recursive = false;                 // folders: the videos in them and below
  bool skipExisting = false;              // skip a video whose exports are newer than it
  std::optional<std::string> summary;     // --summary FILE.csv or FILE.jsonl
  int jobs = 1;                           // videos analysed at once (worker processes)
  bool worker = false;                    // internal: a worker process of --jobs

  // Applies the overrides to settings read from the store.
  void applyTo(VexloPrefs& prefs) const;
};

struct CliParse {
  CliOptions options;
  std::string error;  // empty when the command line is usable
};

// The note that a multithreaded run gets fewer workers than the settings (or --threads) ask
// for, because the process may use only `cores` cores; absent when it gets them all.
std::optional<std::string> threadsNote(const VexloPrefs& prefs, int cores);

CliParse parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();
