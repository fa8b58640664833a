#pragma once
// Why a file cannot be analysed, in one line for the user: missing, not a file, unreadable,
// empty, truncated, audio only, or no readable video track. Looks at the file before the
// session does, so that a batch reports each bad file clearly and goes on.

#include <filesystem>
#include <optional>
#include <string>

// Absent when the file has a readable video track.
std::optional<std::string> videoFileProblem(const std::filesystem::path& file);

// What the top-level boxes of an ISO media file (.mp4, .mov, .m4v, .m4a) say about it.
struct IsoMediaLayout {
  bool isIsoMedia = false;    // starts with a known top-level box
  bool truncated = false;     // a box reaches past the end of the file
  bool hasMovieBox = false;   // "moov", the index of the tracks
  bool hasVideoTrack = false;  // a track whose handler is "vide"
  bool hasSoundTrack = false;  // a track whose handler is "soun"
};
IsoMediaLayout readIsoMediaLayout(const std::filesystem::path& file);
