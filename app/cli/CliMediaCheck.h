#pragma once
// Why a file cannot be analysed, in one line for the user: missing, not a file, unreadable,
// empty, truncated, audio only, or no readable video track. Looks at the file before the
// session does, so that a batch reports each bad file clearly and goes on.

#include <filesystem>
#include <optional>
#include <string>

// Absent when the file has a readable video track.
std::optional<std::string> videoFileProblem(const std::filesystem::path& file);
