#pragma once
// The videos of a run: the paths on the command line, those of a list file (--files-from,
// a path a line or NUL-separated) and, with --recursive, the videos found in folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CliOptions.h"

struct CliInput {
  std::string path;                  // as given, or the folder given joined with the name found
  std::optional<std::string> error;  // known before any analysis (a folder that cannot be read)
};

struct CliInputList {
  std::vector<CliInput> inputs;
  std::string error;  // the list file cannot be read: a bad command line
};

CliInputList collectInputs(const CliOptions& options);

// The entries of a list: NUL-separated as they are; else a line each, without a CR at its
// end (lists written on Windows). Empty entries are left out.
std::vector<std::string> splitFileList(const std::string& text, bool nulSeparated);

// The extensions the desktop app opens (mov, mp4, mpeg4, m4v), in any case.
bool hasVideoExtension(const std::filesystem::path& file);

// The videos in a folder and below it, sorted by path; hidden entries (".name", among them
// the "._name" files a Mac leaves on shared disks) and links to folders are not followed.
// A folder that cannot be read is an input with an error; the walk goes on with the rest.
std::vector<CliInput> videosInFolder(const std::filesystem::path& folder);
