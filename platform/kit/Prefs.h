#pragma once
// The per-user preference store: one JSON object of key to string in
// $XDG_CONFIG_HOME/vexlo/prefs.json (default ~/.config/vexlo/), written atomically.
// A missing or corrupt file reads as an empty store (reading never changes the file).
// A write keeps a corrupt file beside the store as prefs.json.corrupt; it refuses to replace
// a store it cannot read at all. Values are stored as plain text (no encryption).

#include <filesystem>
#include <string>

std::string prefs_getValueString(const std::string& key, const std::string& defaultValue,
                                 bool isEncrypted = false);
// Returns false when the store could not be written (the earlier file stays in place).
bool prefs_setValueString(const std::string& key, const std::string& value, bool encrypt = false);

// Where the store lives; tests point it at a temporary folder. Empty path: the default.
void prefs_setStoreFile(const std::filesystem::path& file);
std::filesystem::path prefs_storeFile();
