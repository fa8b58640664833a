#pragma once
// What the top-level boxes of an ISO media file (.mp4, .mov, .m4v, .m4a) say about it, read
// without FFmpeg: tells a truncated movie, one without its track index and a sound-only file
// apart when the demuxer only says it cannot open them.

#include <cstdint>
#include <filesystem>

struct IsoMediaLayout {
  bool isIsoMedia = false;    // starts with a known top-level box
  bool truncated = false;     // a box reaches past the end of the file
  bool hasMovieBox = false;   // "moov", the index of the tracks
  bool hasVideoTrack = false;  // a track whose handler is "vide"
  bool hasSoundTrack = false;  // a track whose handler is "soun"
};

// All false for a file that cannot be read or does not start with a known box.
IsoMediaLayout readIsoMediaLayout(const std::filesystem::path& file);
