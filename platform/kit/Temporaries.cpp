#include "platform/kit/Temporaries.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace Temporaries {

namespace {

constexpr std::string_view kPrefix = ".vx-";
constexpr std::string_view kOldPartialTag = ".partial-";
constexpr std::string_view kOldExportTag = ".tmp-";
constexpr std::size_t kRandomLength = 8;

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isRandomPart(std::string_view text) {
  if (text.size() != kRandomLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::optional<long> pidOf(std::string_view digits) {
  if (!isDigits(digits) || digits.size() > 9) return std::nullopt;
  const long pid = std::stol(std::string(digits));
  return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

std::string randomPart() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (std::size_t i = 0; i < kRandomLength; ++i) text += kDigits[generator() % 36];
  return text;
}

// ".<name>.tmp-<random>": the export temporaries of earlier versions, without a process id.
bool isOldExportName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  const std::size_t tag = name.rfind(kOldExportTag);
  if (tag == std::string_view::npos || tag < 2) return false;
  return isRandomPart(name.substr(tag + kOldExportTag.size()));
}

std::mutex& heldMutex() {  // guards held()
  static std::mutex m;
  return m;
}
std::set<fs::path>& held() {
  static std::set<fs::path> paths;
  return paths;
}

}  // namespace

std::string makeName(const std::string& suffix) {
  return std::string(kPrefix) + std::to_string(::getpid()) + "-" + randomPart() + suffix;
}

std::optional<long> ownerOf(const std::string& fileName) {
  const std::string_view name = fileName;
  if (name.substr(0, kPrefix.size()) == kPrefix) {
    // ".vx-" <pid> "-" <random> <suffix>
    const std::string_view rest = name.substr(kPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view tail = rest.substr(dash + 1);
    if (tail.size() < kRandomLength || !isRandomPart(tail.substr(0, kRandomLength))) return std::nullopt;
    const std::string_view suffix = tail.substr(kRandomLength);
    if (!suffix.empty() && (suffix[0] != '.' || suffix.find('/') != std::string_view::npos)) return std::nullopt;
    return pidOf(rest.substr(0, dash));
  }
  // "." <destination name> ".partial-" <pid> "-" <counter>
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const std::size_t tag = name.rfind(kOldPartialTag);
  if (tag == std::string_view::npos || tag < 2) return std::nullopt;
  const std::string_view rest = name.substr(tag + kOldPartialTag.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !isDigits(rest.substr(dash + 1))) return std::nullopt;
  return pidOf(rest.substr(0, dash));
}

int removeStale(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  const auto now = std::chrono::system_clock::now();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<long> pid = ownerOf(name);
    const bool old = !pid && isOldExportName(name);
    if (!pid && !old) continue;
    if (pid && *pid == long(::getpid())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    if (pid) {
      // Only once that process is gone (a process of another user still counts: EPERM).
      if (::kill(pid_t(*pid), 0) == 0 || errno != ESRCH) continue;
    } else {
      const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
      if (now - modified < std::chrono::hours(24)) continue;
    }
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void removeStaleOnce(const fs::path& folder) {
  static std::mutex mutex;  // guards swept
  static std::set<fs::path> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  removeStale(folder);
}

void hold(const fs::path& path) {
  std::lock_guard lock(heldMutex());
  held().insert(path);
}

void release(const fs::path& path) {
  std::lock_guard lock(heldMutex());
  held().erase(path);
}

void removeHeld() {
  std::lock_guard lock(heldMutex());
  for (const fs::path& path : held()) ::unlink(path.c_str());
  held().clear();
}

}  // namespace Temporaries
