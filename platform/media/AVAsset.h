#pragma once
// A movie file as the media layer opens it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct AVAsset {
  std::filesystem::path url;

  static AVAsset assetWithURL(const std::filesystem::path& url) { return AVAsset{url}; }

  // Writes the first audio track as 16-bit PCM WAV to the destination (atomically);
  // the completion gets the success and, on failure, an error text. Runs on the caller's thread.
  void writeAudioTrackToURL(
      const std::filesystem::path& destination,
      const std::function<void(bool, std::optional<std::string>)>& completion) const;
};
