#pragma once
// Small pictures of a movie for a strip of thumbnails: the key frame at or before a time,
// decoded alone and shrunk, so that a picture costs one seek and one frame however long
// the movie's groups of pictures are. Pictures of a key frame already read come from a
// small cache. One reader serves one thread at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/image/QXImage.h"

namespace media {

struct Thumbnail {
  double time = 0;  // media seconds of the frame shown (the key frame's time)
  QXImage image;    // RGB24 in the stored orientation (rotation() turns it upright)
};

class ThumbnailReader {
 public:
  // Null when the file has no decodable video track.
  static std::unique_ptr<ThumbnailReader> open(const std::filesystem::path& url);
  ~ThumbnailReader();
  ThumbnailReader(const ThumbnailReader&) = delete;
  ThumbnailReader& operator=(const ThumbnailReader&) = delete;

  int width() const;     // stored picture size
  int height() const;
  int rotation() const;  // clockwise degrees to turn the picture for display
  double duration() const;

  // The key frame at or before a media time (the first frame for times before it),
  // area-averaged to width x height pixels of the stored picture. Absent on a decode error,
  // for a time past the end or for a size below 1.
  std::optional<Thumbnail> keyFrameThumbnail(double time, int width, int height);
  // Decodes (cache misses) so far, for tests and benchmarks.
  std::uint64_t framesDecoded() const { return framesDecoded_; }

 private:
  struct Impl;
  explicit ThumbnailReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::uint64_t framesDecoded_ = 0;
};

}  // namespace media
