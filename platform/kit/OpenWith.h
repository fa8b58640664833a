#pragma once
// Opens a file in the desktop's default application for its type, as a double click in the
// file manager would: xdg-open on Linux, /usr/bin/open on macOS.

#include <filesystem>

// Starts the opener with the file as its one argument, directly (fork/exec, never through
// a shell), and returns at once: the opener may run as long as the application it starts.
// False when the file does not exist or the opener could not be started.
bool openWithDefaultApplication(const std::filesystem::path& file);
