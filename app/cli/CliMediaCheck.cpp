#include "app/cli/CliMediaCheck.h"

#include <fstream>
#include <system_error>

#include "platform/media/IsoMediaLayout.h"
#include "platform/media/MU.h"

std::optional<std::string> videoFileProblem(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "is a directory, not a video file";
  if (!fs::is_regular_file(status)) return "not a regular file";
  if (!std::ifstream(file, std::ios::binary)) return "cannot be read (permission denied?)";
  if (fs::file_size(file, ec) == 0) return "empty file, not a video";

  if (MU::getVideoInfo(file)) return std::nullopt;

  const IsoMediaLayout layout = readIsoMediaLayout(file);
  if (layout.isIsoMedia) {
    if (layout.truncated) return "truncated file: it ends before its media data does";
    if (!layout.hasMovieBox) return "damaged movie file: it has no track index (moov)";
    if (!layout.hasVideoTrack && layout.hasSoundTrack) return "audio only: no video track";
  }
  return "not a video file: no readable video track";
}
