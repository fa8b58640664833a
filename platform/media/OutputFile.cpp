#include "platform/media/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace media {

std::optional<OutputFile> OutputFile::beside(const std::filesystem::path& destination) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  const std::string base = "." + destination.filename().string() + ".partial-" +
                           std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = folder / (base + std::to_string(counter++));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return OutputFile(std::move(candidate), destination);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      done_(other.done_) {
  other.done_ = true;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  ::unlink(temporary_.c_str());
}

bool OutputFile::commit(Replace replace) {
  if (done_) return false;
  bool moved;
  if (replace == Replace::Allowed) {
    moved = ::rename(temporary_.c_str(), destination_.c_str()) == 0;
  } else {
    // Atomically refuses an existing destination. Filesystems without renameat2 flags
    // get a hard link, which refuses it as well.
    moved = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination_.c_str(),
                        RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      moved = ::link(temporary_.c_str(), destination_.c_str()) == 0;
      if (moved) ::unlink(temporary_.c_str());
    }
  }
  if (moved) {
    done_ = true;
    return true;
  }
  discard();
  return false;
}

}  // namespace media
