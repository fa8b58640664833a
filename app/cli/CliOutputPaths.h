#pragma once
// Where each video's exports go: beside it, or under --output-dir (with --relative-to, in
// the folders of the video's path below that root). Planned for the whole run before it
// starts, in the order of the inputs, so that every worker of --jobs writes where a run one
// by one would, and a re-run finds the exports of the earlier one: two videos of the run
// whose exports would meet (clip.mp4 and clip.mov, or equal names from different folders
// without --relative-to) give the later one a free name, "clip 2", with a notice.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CliInputs.h"

struct CliOutputPlan {
  // The exports are stem + "." + the format's extension (stem "out/a/clip": out/a/clip.edl).
  std::optional<std::filesystem::path> stem;
  std::optional<std::string> notice;  // the name was taken by another video of the run
  std::optional<std::string> error;   // no place for the exports (not below the root)
};

struct CliOutputRoots {
  std::optional<std::filesystem::path> outputDir;
  std::optional<std::filesystem::path> relativeTo;
};

// One plan per input (an input with an error gets an empty plan). extensions: those of the
// formats written, for the notices.
std::vector<CliOutputPlan> planOutputs(const std::vector<CliInput>& inputs, const CliOutputRoots& roots,
                                       const std::vector<std::string>& extensions);

// stem + "." + extension (a stem "clip.v2" keeps its dot: clip.v2.edl).
std::filesystem::path exportPath(const std::filesystem::path& stem, const std::string& extension);

// Every export of the video exists (a regular file, not a link) and was changed after it.
bool exportsAreNewer(const std::filesystem::path& video, const std::filesystem::path& stem,
                     const std::vector<std::string>& extensions);
