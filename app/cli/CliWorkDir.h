#pragma once
// The folder of this process's temporary files (the retry's ProRes copy): a folder
// "vexlo-run-<host>-<pid>" in --work-dir or in $XDG_CACHE_HOME/vexlo (~/.cache/vexlo), never
// beside a video, so that a read-only or shared archive is never written to. It is removed
// with everything in it when the process ends; folders that processes of this host left
// behind when they were killed outright are removed by the next run.

#include <filesystem>
#include <optional>
#include <string>

class CliWorkDir {
 public:
  // The base folder: the given one, or the cache folder.
  static std::filesystem::path base(const std::optional<std::string>& workDir);
  // Makes this process's folder (and the base when missing), after sweeping the stale ones.
  // Absent, with *error set, when it cannot be made.
  static std::optional<CliWorkDir> create(const std::filesystem::path& base, std::string* error);
  // Removes the folders of processes of this host that no longer exist; how many.
  static int sweepStale(const std::filesystem::path& base);

  CliWorkDir(CliWorkDir&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  CliWorkDir& operator=(CliWorkDir&&) = delete;
  ~CliWorkDir();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit CliWorkDir(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};
