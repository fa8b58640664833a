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
  bool noExport = false;
  bool noRetry = false;  // no automatic ProRes retry of a video without cuts
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> videos;

  // Applies the overrides to settings read from the store.
  void applyTo(VexloPrefs& prefs) const;
};

struct CliParse {
  CliOptions options;
  std::string error;  // empty when the command line is usable
};

CliParse parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();
