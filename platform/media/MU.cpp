#include "platform/media/MU.h"

#include <cmath>

#include "platform/media/MediaProbe.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace MU {
namespace {

double durationOf(const media::VideoTrack& track) {
  const QXRational rate = track.rate;
  double duration = double(track.frameCount) * double(rate.den) / double(rate.num);
  // The smallest duration whose product with the rate still counts every frame.
  while (std::trunc(duration * rate.value()) < double(track.frameCount))
    duration = std::nextafter(duration, INFINITY);
  return duration;
}

double startTimeOf(const media::VideoTrack& track) {
  if (track.timecode.empty()) return 0;
  return media::timecodeSeconds(track.timecode, track.rate).value_or(0);
}

}  // namespace

double getVideoDuration(const std::filesystem::path& url) {
  const auto track = media::probeVideoFile(url);
  return track ? durationOf(*track) : 0;
}

double getVideoStartTime(const std::filesystem::path& url) {
  const auto track = media::probeVideoFile(url);
  return track ? startTimeOf(*track) : 0;
}

std::optional<QXRational> getExactFrameRate(const std::filesystem::path& videoUrl) {
  const auto track = media::probeVideoFile(videoUrl);
  if (!track) return std::nullopt;
  return track->rate;
}

std::optional<float> getFrameRate(const std::filesystem::path& videoUrl) {
  const auto rate = getExactFrameRate(videoUrl);
  if (!rate) return std::nullopt;
  return float(rate->value());
}

std::optional<QXVideoInfo> getVideoInfo(const std::filesystem::path& url) {
  const auto track = media::probeVideoFile(url);
  if (!track) return std::nullopt;
  QXVideoInfo info;
  info.duration = durationOf(*track);
  info.startTime = startTimeOf(*track);
  info.frameRate = track->rate;
  info.frameCount = track->frameCount;
  info.width = track->width;
  info.height = track->height;
  info.rotation = track->rotation;
  info.codec = track->codec;
  if (media::timecodeSeconds(track->timecode, track->rate)) info.startTimecode = track->timecode;
  info.hasAudio = track->hasAudio;
  return info;
}

std::optional<QXImage> getFrameImage(const std::filesystem::path& url, double time) {
  QXMovieUtilsImageGenerator::Options options;
  options.maxReaders = 1;
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(url), std::nullopt, options);
  return generator.image(time);
}

bool isAVC(const std::filesystem::path& url) {
  const auto track = media::probeVideoFile(url);
  return track && track->codec == "h264";
}

}  // namespace MU
