#pragma once
// The per-user preference store: one JSON object of key to string in
// $XDG_CONFIG_HOME/vexlo/prefs.json (default ~/.config/vexlo/), written atomically.
// A missing or corrupt file reads as an empty store (reading never changes the file), and
// so does anything at that path that is not a regular file of at most 1 MB (a named pipe,
// a device, a folder); those are reported (prefs_reportProblem) and never written over.
// A write keeps a corrupt file beside the store as prefs.json.corrupt; it refuses to replace
// a store it cannot read at all. Values are stored as plain text (no encryption).

#include <filesystem>
#include <functional>
#include <string>

std::string prefs_getValueString(const std::string& key, const std::string& defaultValue,
                                 bool isEncrypted = false);
// Returns false when the store could not be written (the earlier file stays in place).
bool prefs_setValueString(const std::string& key, const std::string& value, bool encrypt = false);

// Where the store lives; tests point it at a temporary folder. Empty path: the default.
void prefs_setStoreFile(const std::filesystem::path& file);
std::filesystem::path prefs_storeFile();

// Tells the user, once per process for each distinct text, that the settings could not be
// used as they are ("settings file ...: not valid, using the defaults"). Goes to the
// handler, or without one to standard error.
void prefs_reportProblem(const std::string& text);
// Installs the handler (empty: standard error) and forgets what was reported so far. The
// handler may be called with the store locked: it must not use the store itself.
void prefs_setProblemHandler(std::function<void(const std::string&)> handler);
