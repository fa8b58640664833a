#include "platform/media/ThumbnailReader.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Decoder.h"
#include "platform/media/FrameImage.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/VideoFacts.h"

namespace media {

namespace {
// Pictures kept per reader: a strip of a wide window holds a few dozen, and resizing or
// re-tiling asks for the same key frames again.
constexpr std::size_t kCacheSize = 512;
}  // namespace

struct ThumbnailReader::Impl {
  VideoTrack track;
  std::unique_ptr<Decoder> decoder;
  libav::FramePtr frame = libav::makeFrame();
  // Key frame index -> picture, for the size last asked.
  std::map<std::int64_t, Thumbnail> cache;
  int cachedWidth = 0, cachedHeight = 0;

  double timeOf(std::int64_t index) const {
    return double(index) * double(track.rate.den) / double(track.rate.num);
  }
  double duration() const { return timeOf(track.frameCount); }

  // The key frame at or before a frame index; absent when the file lists none.
  std::optional<std::int64_t> keyFrameAtOrBefore(std::int64_t index) const {
    const std::vector<std::int64_t>& keys = track.keyFrames;
    if (keys.empty()) return std::nullopt;
    auto it = std::upper_bound(keys.begin(), keys.end(), index);
    return it == keys.begin() ? keys.front() : *std::prev(it);
  }

  // Seeks to the key frame at or before frame index `from` and gives the first frame
  // decoded there whose index is at least minIndex (the key frame itself); its index in
  // *decodedIndex.
  QXImage decodeAt(std::int64_t from, std::int64_t minIndex, std::int64_t* decodedIndex) {
    const bool moved = from <= 0 ? decoder->rewind()
                                 : decoder->seek(track.streamIndex, ptsOfFrame(from, track));
    if (!moved) return {};
    for (;;) {
      int stream = -1;
      if (decoder->next(frame.get(), &stream) != Decoder::Status::Frame) return {};
      const std::int64_t pts = frame->best_effort_timestamp;
      const std::int64_t index = pts == AV_NOPTS_VALUE ? from : frameIndexOf(pts, track);
      // Leading pictures of an open group decode before their key frame: pass them over.
      if (index < minIndex) {
        av_frame_unref(frame.get());
        continue;
      }
      QXImage image = imageFromFrame(frame.get());
      av_frame_unref(frame.get());
      if (image.isNull()) continue;
      *decodedIndex = index;
      return image;
    }
  }
};

ThumbnailReader::ThumbnailReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ThumbnailReader::~ThumbnailReader() = default;

std::unique_ptr<ThumbnailReader> ThumbnailReader::open(const std::filesystem::path& url) {
  libav::quietLogs();
  libav::InputPtr input = openInput(url);
  if (!input) return nullptr;
  const std::shared_ptr<const VideoFacts> facts = videoFacts(url, input.get());
  if (!facts) return nullptr;
  std::optional<VideoTrack> track = facts->track;
  if (track->rate.num <= 0 || track->rate.den <= 0 || track->frameCount <= 0) return nullptr;
  const int stream = track->streamIndex;
  DecoderOptions options;
  options.skipLoopFilter = true;  // invisible at thumbnail size, and cheaper
  auto decoder = Decoder::open(std::move(input), {stream}, options);
  if (!decoder) return nullptr;
  // Only key frames are ever shown: the frames after one are dropped undecoded while the
  // decoder waits to hand the key frame out.
  if (AVCodecContext* codec = decoder->codec(stream)) codec->skip_frame = AVDISCARD_NONKEY;
  auto impl = std::make_unique<Impl>();
  impl->track = std::move(*track);
  impl->decoder = std::move(decoder);
  if (!impl->frame) return nullptr;
  return std::unique_ptr<ThumbnailReader>(new ThumbnailReader(std::move(impl)));
}

int ThumbnailReader::width() const { return impl_->track.width; }
int ThumbnailReader::height() const { return impl_->track.height; }
int ThumbnailReader::rotation() const { return impl_->track.rotation; }
double ThumbnailReader::duration() const { return impl_->duration(); }

std::optional<Thumbnail> ThumbnailReader::keyFrameThumbnail(double time, int width, int height) {
  if (width < 1 || height < 1 || !std::isfinite(time) || time >= impl_->duration()) return {};
  if (width != impl_->cachedWidth || height != impl_->cachedHeight) {
    impl_->cache.clear();
    impl_->cachedWidth = width;
    impl_->cachedHeight = height;
  }
  const VideoTrack& track = impl_->track;
  const std::int64_t index = std::clamp<std::int64_t>(
      std::int64_t(std::floor(std::max(0.0, time) * track.rate.value() + 1e-6)), 0,
      track.frameCount - 1);
  const std::optional<std::int64_t> key = impl_->keyFrameAtOrBefore(index);
  if (key) {
    if (auto hit = impl_->cache.find(*key); hit != impl_->cache.end()) return hit->second;
  }
  std::int64_t decoded = -1;
  QXImage image = impl_->decodeAt(key.value_or(index), key.value_or(0), &decoded);
  if (image.isNull()) return {};
  ++framesDecoded_;
  Thumbnail thumbnail{impl_->timeOf(decoded), image.resized(width, height)};
  if (thumbnail.image.isNull()) return {};
  if (impl_->cache.size() >= kCacheSize) impl_->cache.clear();
  impl_->cache[key.value_or(decoded)] = thumbnail;
  return thumbnail;
}

}  // namespace media
