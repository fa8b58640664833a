#include "app/cli/CliWorkDir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/kit/UserDirs.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "vexlo-run-";

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  std::string host = name;
  for (char& c : host)
    if (c == '/' || c == '-') c = '_';  // the last dash separates the pid
  return host;
}

std::string folderName(pid_t pid) { return kPrefix + hostName() + "-" + std::to_string(pid); }

}  // namespace

fs::path CliWorkDir::base(const std::optional<std::string>& workDir) {
  if (workDir) return fs::path(*workDir);
  return ud_xdgBaseDirectory("XDG_CACHE_HOME", ".cache") / "vexlo";
}

int CliWorkDir::sweepStale(const fs::path& base) {
  const std::string mine = kPrefix + hostName() + "-";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(mine, 0) != 0) continue;
    long pid = 0;
    const char* digits = name.data() + mine.size();
    const auto [end, parsed] = std::from_chars(digits, name.data() + name.size(), pid);
    if (parsed != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    // Only a folder of this user (never through a link) whose process is gone.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (fs::remove_all(it->path(), removeError) > 0) ++removed;
  }
  return removed;
}

std::optional<CliWorkDir> CliWorkDir::create(const fs::path& base, std::string* error) {
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec || !fs::is_directory(base)) {
    if (error) *error = "cannot make the folder for temporary files " + base.string() + ": " +
                        (ec ? ec.message() : "not a folder");
    return std::nullopt;
  }
  sweepStale(base);
  const fs::path folder = base / folderName(::getpid());
  fs::remove_all(folder, ec);  // a folder of an earlier process with our id is stale
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (error) *error = "cannot make a folder for temporary files in " + base.string() + ": " +
                        std::generic_category().message(errno);
    return std::nullopt;
  }
  return CliWorkDir(folder);
}

CliWorkDir::~CliWorkDir() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}
