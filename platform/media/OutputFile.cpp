#include "platform/media/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/kit/Temporaries.h"

namespace media {

std::optional<long> OutputFile::ownerOfTemporaryName(const std::string& name) {
  return Temporaries::ownerOf(name);
}

int OutputFile::removeStale(const std::filesystem::path& folder) {
  return Temporaries::removeStale(folder);
}

std::optional<OutputFile> OutputFile::beside(const std::filesystem::path& destination) {
  const std::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  removeStale(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = folder / Temporaries::makeName();
    Temporaries::hold(candidate);  // before it exists: a signal between the two still finds it
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return OutputFile(std::move(candidate), destination);
    }
    const int why = errno;
    Temporaries::release(candidate);
    errno = why;
    if (why != EEXIST) return std::nullopt;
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
  Temporaries::release(temporary_);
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
    Temporaries::release(temporary_);
    return true;
  }
  discard();
  return false;
}

}  // namespace media
