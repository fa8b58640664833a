// Atomic file writes: the contents go to a temporary file beside the target, are synced
// to disk, and replace the target by rename. On any failure the temporary file is
// removed and an earlier file at the target is left as it was. The rename replaces the
// directory entry itself, so a symbolic link at the target is replaced, never followed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/kit/Files.h"
#include "platform/kit/Temporaries.h"

namespace {

class WriteRefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vexlo.write"; }
  std::string message(int value) const override {
    switch (WriteRefusal(value)) {
      case WriteRefusal::namedPipe:
        return "a named pipe (FIFO) is in its place; it is not a file Vexlo replaces";
      case WriteRefusal::device: return "a device is in its place; it is not a file Vexlo replaces";
      case WriteRefusal::socket: return "a socket is in its place; it is not a file Vexlo replaces";
      case WriteRefusal::inputFile:
        return "it is the input file itself (the same file under this name), which is never written over";
    }
    return "refused";
  }
};

// A temporary file that removes itself unless committed; held in Temporaries' list meanwhile.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
    if (!path_.empty()) Temporaries::release(path_);
  }
  bool create(const fs::path& dir) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path p = dir / Temporaries::makeName();
      // Held before it exists: a signal between the two still finds it.
      Temporaries::hold(p);
      // 0666 before the umask, like any file the user's programs create.
      fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        path_ = p;
        return true;
      }
      const int why = errno;
      Temporaries::release(p);
      errno = why;
      if (why != EEXIST) return false;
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

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

const std::error_category& fu_writeRefusalCategory() {
  static const WriteRefusalCategory category;
  return category;
}

std::error_code make_error_code(WriteRefusal refusal) {
  return {int(refusal), fu_writeRefusalCategory()};
}

bool fu_sameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sameFile(sa, sb);
}

bool fu_writeFileAtomically(const fs::path& url, const std::string& contents,
                            std::error_code* error, const std::vector<fs::path>& neverReplace) {
  // Keeps the reason of the first failure (the clean-up after it must not replace it).
  auto fail = [error](std::error_code why) {
    if (error) *error = why;
    return false;
  };
  auto failWithErrno = [&] { return fail(std::error_code(errno, std::generic_category())); };
  if (url.empty() || !url.has_filename()) return fail(std::make_error_code(std::errc::invalid_argument));

  // What is in the target's place now, the entry itself (a link is not followed).
  struct stat existing {};
  const bool exists = ::lstat(url.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
    if (S_ISFIFO(existing.st_mode)) return fail(WriteRefusal::namedPipe);
    if (S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode)) return fail(WriteRefusal::device);
    if (S_ISSOCK(existing.st_mode)) return fail(WriteRefusal::socket);
    // A file that is the input, also reached through a link or under another name.
    struct stat reached {};
    if (::stat(url.c_str(), &reached) == 0) {
      for (const fs::path& input : neverReplace) {
        struct stat inputInfo {};
        if (::stat(input.c_str(), &inputInfo) == 0 && sameFile(reached, inputInfo))
          return fail(WriteRefusal::inputFile);
      }
    }
  }

  fs::path dir = url.parent_path();
  if (dir.empty()) dir = ".";
  Temporaries::removeStaleOnce(dir);
  TempFile temp;
  if (!temp.create(dir)) return failWithErrno();
  // A file replaced keeps its permissions; a link's own mode means nothing.
  if (exists && S_ISREG(existing.st_mode)) ::fchmod(temp.fd(), existing.st_mode & 07777);
  if (!writeAll(temp.fd(), contents) || ::fsync(temp.fd()) != 0 || !temp.close())
    return failWithErrno();
  if (::rename(temp.path().c_str(), url.c_str()) != 0) return failWithErrno();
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
