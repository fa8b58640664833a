#pragma once
// A file written under a temporary name beside its destination and moved there only
// when complete, so a reader never sees a partial file. Until committed, destroying it
// deletes the temporary file. The temporary name is short and carries the process id
// (Temporaries.h): a process killed outright leaves it behind, and a later OutputFile in that
// folder removes it once no process with that id is left.

#include <filesystem>
#include <optional>

namespace media {

class OutputFile {
 public:
  enum class Replace { Never, Allowed };

  // Creates an empty temporary file in the destination's folder (a hidden name that
  // does not exist yet), after removing the stale ones there. Absent when the folder is
  // missing or not writable.
  static std::optional<OutputFile> beside(const std::filesystem::path& destination);

  // Removes the temporary files in the folder that a process which no longer exists left
  // behind (Temporaries::removeStale). Returns how many were removed.
  static int removeStale(const std::filesystem::path& folder);
  // The id of the process that made a temporary file of this name; absent for other names.
  static std::optional<long> ownerOfTemporaryName(const std::string& fileName);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Moves the temporary file to the destination. With Replace::Never an existing
  // destination (even one that appeared meanwhile) is left alone and the commit fails;
  // a failed commit deletes the temporary file.
  bool commit(Replace replace);

 private:
  OutputFile(std::filesystem::path temporary, std::filesystem::path destination)
      : temporary_(std::move(temporary)), destination_(std::move(destination)) {}
  void discard();

  std::filesystem::path temporary_, destination_;
  bool done_ = false;
};

}  // namespace media
