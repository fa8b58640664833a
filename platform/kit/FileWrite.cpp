// Atomic file writes: the contents go to a temporary file beside the target, are synced
// to disk, and replace the target by rename. On any failure the temporary file is
// removed and an earlier file at the target is left as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/kit/Files.h"

namespace {

std::string randomTag() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += kDigits[generator() % 36];
  return tag;
}

// A temporary file that removes itself unless committed.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  bool create(const fs::path& dir, const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path p = dir / ("." + name + ".tmp-" + randomTag());
      // 0666 before the umask, like any file the user's programs create.
      fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        path_ = p;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void commit() { committed_ = true; }

 private:
  int fd_ = -1;
  fs::path path_;
  bool committed_ = false;
};

bool writeAll(int fd, const std::string& contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

}  // namespace

bool fu_writeFileAtomically(const fs::path& url, const std::string& contents,
                            std::error_code* error) {
  // Keeps the reason of the first failure (the clean-up after it must not replace it).
  auto fail = [error](std::error_code why) {
    if (error) *error = why;
    return false;
  };
  auto failWithErrno = [&] { return fail(std::error_code(errno, std::generic_category())); };
  if (url.empty() || !url.has_filename()) return fail(std::make_error_code(std::errc::invalid_argument));
  fs::path target = url;
  std::error_code ec;
  // Through a symbolic link: replace the file it names and keep the link.
  if (fs::is_symlink(target, ec)) {
    const fs::path linked = fs::read_symlink(target, ec);
    if (ec) return fail(ec);
    target = linked.is_absolute() ? linked : target.parent_path() / linked;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
  // A device, a pipe...: something that is not ours to replace.
  if (exists && !S_ISREG(existing.st_mode)) return fail(std::make_error_code(std::errc::file_exists));

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  TempFile temp;
  if (!temp.create(dir, target.filename().string())) return failWithErrno();
  if (exists) ::fchmod(temp.fd(), existing.st_mode & 07777);  // keep the file's permissions
  if (!writeAll(temp.fd(), contents) || ::fsync(temp.fd()) != 0 || !temp.close())
    return failWithErrno();
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return failWithErrno();
  temp.commit();
  // Make the rename itself durable; a failure here no longer loses either version.
  if (int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

namespace QXXML {

bool writeXMLStringToFile(const std::string& xml, const fs::path& url, std::error_code* error) {
  return fu_writeFileAtomically(url, xml, error);
}

}  // namespace QXXML
