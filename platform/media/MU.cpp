#include "platform/media/MU.h"

#include "platform/media/VideoFacts.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace MU {

// Every fact comes from the shared reading of the file (VideoFacts.h).

double getVideoDuration(const std::filesystem::path& url) {
  const auto facts = media::videoFacts(url);
  return facts ? facts->duration : 0;
}

double getVideoStartTime(const std::filesystem::path& url) {
  const auto facts = media::videoFacts(url);
  return facts ? facts->startTime : 0;
}

std::optional<Rational> getExactFrameRate(const std::filesystem::path& videoUrl) {
  const auto facts = media::videoFacts(videoUrl);
  if (!facts) return std::nullopt;
  return facts->track.rate;
}

std::optional<float> getFrameRate(const std::filesystem::path& videoUrl) {
  const auto rate = getExactFrameRate(videoUrl);
  if (!rate) return std::nullopt;
  return float(rate->value());
}

std::optional<VideoInfo> getVideoInfo(const std::filesystem::path& url) {
  const auto facts = media::videoFacts(url);
  if (!facts) return std::nullopt;
  const media::VideoTrack& track = facts->track;
  VideoInfo info;
  info.duration = facts->duration;
  info.startTime = facts->startTime;
  info.frameRate = track.rate;
  info.frameCount = track.frameCount;
  info.listedFrames = track.listedFrames;
  info.closedGapSeconds = double(track.longestGapTicks) * av_q2d(track.timeBase);
  info.width = track.width;
  info.height = track.height;
  info.rotation = track.rotation;
  info.codec = track.codec;
  info.startTimecode = track.timecode;
  info.dropFrame = facts->dropFrame;
  info.hasAudio = track.hasAudio;
  info.keyFrameTimes = facts->keyFrameTimes;
  info.audioRate = track.audioRate;
  info.audioChannels = track.audioChannels;
  return info;
}

std::optional<QXImage> getFrameImage(const std::filesystem::path& url, double time) {
  QXMovieUtilsImageGenerator::Options options;
  options.maxReaders = 1;
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(url), std::nullopt, options);
  return generator.image(time);
}

bool isAVC(const std::filesystem::path& url) {
  const auto facts = media::videoFacts(url);
  return facts && facts->track.codec == "h264";
}

}  // namespace MU
