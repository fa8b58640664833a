// The preference store. Every read goes to the file, so values written by another
// process are seen at once; every write is a read-modify-write of the whole object,
// replaced atomically. Values are kept as plain text: the "encrypted" flags of the
// interface change nothing.

#include "platform/kit/Prefs.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/kit/Files.h"
#include "platform/kit/UserDirs.h"

namespace {

std::mutex& storeMutex() {  // guards storeFileOverride and serialises read-modify-write
  static std::mutex m;
  return m;
}
std::filesystem::path storeFileOverride;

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

Store readStore(const std::filesystem::path& file) {
  Store store;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return store;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) {
    // A zero-length file also lands here (nothing to copy): that is simply empty.
    store.state = in && std::filesystem::file_size(file, ec) == 0 ? ReadState::missing
                                                                  : ReadState::unreadable;
    return store;
  }
  store.text = text.str();
  nlohmann::json json = nlohmann::json::parse(store.text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    store.state = ReadState::corrupt;
    return store;
  }
  store.state = ReadState::ok;
  store.json = std::move(json);
  return store;
}

}  // namespace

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
    std::cerr << "prefs: cannot read " << file << "; not written\n";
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
