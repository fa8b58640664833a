#include "app/cli/CliInputs.h"

#include "app/cli/CliText.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cuts/Vexlo.h"

namespace fs = std::filesystem;

std::vector<std::string> splitFileList(const std::string& text, bool nulSeparated) {
  std::vector<std::string> entries;
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) entries.push_back(std::move(entry));
    at = end + 1;
  }
  return entries;
}

bool hasVideoExtension(const fs::path& file) {
  std::string suffix = file.extension().string();
  if (suffix.size() < 2) return false;
  suffix.erase(0, 1);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const std::vector<std::string>& known = Vexlo::videoExtensions();
  return std::find(known.begin(), known.end(), suffix) != known.end();
}

std::vector<CliInput> videosInFolder(const fs::path& folder) {
  std::vector<CliInput> found;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path dir = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::vector<fs::path> files, folders;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path entry = it->path();
      if (entry.filename().string().rfind('.', 0) == 0) continue;
      std::error_code typeError;
      if (it->is_symlink(typeError)) {
        // A link to a video is taken; a link to a folder is not followed (it may loop).
        if (it->is_regular_file(typeError) && hasVideoExtension(entry)) files.push_back(entry);
      } else if (it->is_directory(typeError)) {
        folders.push_back(entry);
      } else if (hasVideoExtension(entry)) {
        files.push_back(entry);
      }
    }
    if (ec) {
      found.push_back({dir.string(), "cannot read the folder: " + ec.message()});
      continue;
    }
    for (const fs::path& file : files) found.push_back({file.string(), std::nullopt});
    pending.insert(pending.end(), folders.begin(), folders.end());
  }
  // In path order, whatever order the folders list their entries in.
  std::stable_sort(found.begin(), found.end(), [](const CliInput& a, const CliInput& b) { return a.path < b.path; });
  return found;
}

namespace {

void addPath(const CliOptions& options, const std::string& path, std::vector<CliInput>& inputs) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    inputs.push_back({path, std::nullopt});
    return;
  }
  if (!options.recursive) {
    inputs.push_back({path, "is a folder: add --recursive to analyse the videos in it"});
    return;
  }
  std::vector<CliInput> found = videosInFolder(path);
  if (found.empty()) std::cerr << "vexlo-cli: " << terminalSafe(path) << ": no video in this folder\n";
  inputs.insert(inputs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

}  // namespace

CliInputList collectInputs(const CliOptions& options) {
  CliInputList list;
  for (const std::string& path : options.videos) addPath(options, path, list.inputs);
  if (!options.filesFrom) return list;

  std::string text;
  if (*options.filesFrom == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::error_code ec;
    if (fs::is_directory(*options.filesFrom, ec)) {
      list.error = "--files-from " + *options.filesFrom + ": is a folder, not a list of files";
      return list;
    }
    std::ifstream in(*options.filesFrom, std::ios::binary);
    if (!in) {
      list.error = "--files-from " + *options.filesFrom + ": cannot be read";
      return list;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  for (const std::string& path : splitFileList(text, options.nulSeparated)) addPath(options, path, list.inputs);
  return list;
}
