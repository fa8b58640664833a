#pragma once
// The user's folders after the XDG base-directory rules.

#include <filesystem>

// $HOME, or the password database's home when HOME is unset.
std::filesystem::path ud_homeDirectory();
// The folder named by an XDG variable (XDG_CONFIG_HOME, XDG_DATA_HOME) when it holds an
// absolute path, else home/fallbackUnderHome (".config", ".local/share").
std::filesystem::path ud_xdgBaseDirectory(const char* variable, const char* fallbackUnderHome);
