#include "platform/media/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace media {

namespace {
constexpr const char* kPartialTag = ".partial-";
}  // namespace

std::optional<long> OutputFile::ownerOfTemporaryName(const std::string& name) {
  // "." <destination name> ".partial-" <pid> "-" <counter>
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const std::size_t tag = name.rfind(kPartialTag);
  if (tag == std::string::npos || tag < 2) return std::nullopt;
  const std::string rest = name.substr(tag + std::char_traits<char>::length(kPartialTag));
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 9) return std::nullopt;
  for (std::size_t k = 0; k < rest.size(); ++k)
    if (k != dash && (rest[k] < '0' || rest[k] > '9')) return std::nullopt;
  const long pid = std::stol(rest.substr(0, dash));
  return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

int OutputFile::removeStale(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::optional<long> pid = ownerOfTemporaryName(it->path().filename().string());
    if (!pid || *pid == long(::getpid())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    // Only when that process is gone (a process of another user still counts: EPERM).
    if (::kill(pid_t(*pid), 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::optional<OutputFile> OutputFile::beside(const std::filesystem::path& destination) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  removeStale(folder);
  const std::string base = "." + destination.filename().string() + kPartialTag +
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
