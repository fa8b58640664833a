// The preference store. Every read goes to the file, so values written by another
// process are seen at once; every write is a read-modify-write of the whole object,
// replaced atomically. Values are kept as plain text: the "encrypted" flags of the
// interface change nothing.

#include "platform/kit/Prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>

#include "platform/kit/Files.h"
#include "platform/kit/JsonDepth.h"
#include "platform/kit/UserDirs.h"

namespace {

std::mutex& storeMutex() {  // guards storeFileOverride and serialises read-modify-write
  static std::mutex m;
  return m;
}
std::filesystem::path storeFileOverride;

// A settings document is a few KB; anything much larger is not ours.
constexpr off_t kMaxStoreBytes = 1 << 20;

std::filesystem::path currentStoreFile() {  // caller holds storeMutex
  if (!storeFileOverride.empty()) return storeFileOverride;
  return ud_xdgBaseDirectory("XDG_CONFIG_HOME", ".config") / "vexlo" / "prefs.json";
}

enum class ReadState { missing, unreadable, corrupt, ok };

struct Store {
  ReadState state = ReadState::missing;
  nlohmann::json json = nlohmann::json::object();  // empty unless ok
  std::string text;                                // the file's bytes, when it could be read
};

// Reads the whole file, but only a regular file of at most kMaxStoreBytes: a named pipe, a
// device or a folder at the store's path is never opened for reading (a pipe would block,
// /dev/zero would never end), and a file that grows past the limit while being read is
// given up. Opened without blocking, in case the path turns into a pipe after the check.
Store readStore(const std::filesystem::path& file) {
  Store store;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      store.state = ReadState::unreadable;
      prefs_reportProblem("settings file " + file.string() + ": cannot be read (" +
                          std::strerror(errno) + "), using the defaults");
    }
    return store;
  }
  auto refuse = [&](const std::string& why) {
    store.state = ReadState::unreadable;
    prefs_reportProblem("settings file " + file.string() + ": " + why + ", using the defaults");
    return store;
  };
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
  if (info.st_size > kMaxStoreBytes) return refuse("larger than 1 MB");

  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(std::string("cannot be read (") + std::strerror(errno) + ")");
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  std::string text;
  char buffer[16384];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    text.append(buffer, std::size_t(n));
    if (text.size() > std::size_t(kMaxStoreBytes)) break;
  }
  ::close(fd);
  if (failed) return refuse("cannot be read");
  if (text.size() > std::size_t(kMaxStoreBytes)) return refuse("larger than 1 MB");
  if (text.empty()) return store;  // an empty file is an empty store

  store.text = std::move(text);
  // Never parsed, so never written back: see JsonDepth.h for what such a file would cost.
  if (!json_nestingWithin(store.text))
    return refuse("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  nlohmann::json json = nlohmann::json::parse(store.text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    store.state = ReadState::corrupt;
    prefs_reportProblem("settings file " + file.string() + ": not valid, using the defaults");
    return store;
  }
  store.state = ReadState::ok;
  store.json = std::move(json);
  return store;
}

std::mutex& reportMutex() {  // guards reported and reportHandler
  static std::mutex m;
  return m;
}
std::set<std::string> reported;
std::function<void(const std::string&)> reportHandler;

}  // namespace

void prefs_reportProblem(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(reportMutex());
    if (!reported.insert(text).second) return;
    handler = reportHandler;
  }
  if (handler)
    handler(text);
  else
    std::cerr << "vexlo: " << text << '\n';
}

void prefs_setProblemHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(reportMutex());
  reportHandler = std::move(handler);
  reported.clear();
}

void prefs_setStoreFile(const std::filesystem::path& file) {
  std::lock_guard lock(storeMutex());
  storeFileOverride = file;
}

std::filesystem::path prefs_storeFile() {
  std::lock_guard lock(storeMutex());
  return currentStoreFile();
}

std::string prefs_getValueString(const std::string& key, const std::string& defaultValue,
                                 bool isEncrypted) {
  (void)isEncrypted;
  const Store store = readStore(prefs_storeFile());
  auto it = store.json.find(key);
  if (it == store.json.end() || !it->is_string()) return defaultValue;
  return it->get<std::string>();
}

bool prefs_setValueString(const std::string& key, const std::string& value, bool encrypt) {
  (void)encrypt;
  std::lock_guard lock(storeMutex());
  const std::filesystem::path file = currentStoreFile();
  Store store = readStore(file);
  if (store.state == ReadState::unreadable) {
    // Writing now would drop every other value in a file we merely could not read.
    prefs_reportProblem("settings file " + file.string() + ": left as it is, so no setting is saved");
    return false;
  }
  if (store.state == ReadState::corrupt) {
    // The new store starts empty; the damaged one is kept beside it for whoever wants it.
    std::filesystem::path kept = file;
    kept += ".corrupt";
    std::cerr << "prefs: " << file << " is not a JSON object; kept as " << kept << '\n';
    if (!fu_writeFileAtomically(kept, store.text)) return false;
  }
  nlohmann::json& json = store.json;
  json[key] = value;
  std::string text;
  try {
    text = json.dump(2) + "\n";  // throws on text that is not UTF-8
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "prefs: cannot store \"" << key << "\": " << e.what() << '\n';
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return fu_writeFileAtomically(file, text);
}
