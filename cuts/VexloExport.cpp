#include "cuts/VexloExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/fcpxml/FCPXMLUtils.h"
#include "platform/kit/Text.h"

namespace {

double framesPerSecond(const ExportMedia& media) {
  return media.fps > 0 ? media.fps : media.rate.value();
}

// Times in the documents count frames of the stream's exact rate when it is known.
FCPXMLTimebase timebaseOf(const ExportMedia& media) {
  if (media.rate.num > 0 && media.rate.den > 0) return FCPXMLTimebase(media.rate);
  return FCPXMLTimebase(media.fps);
}

std::string intText(long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string fileName(const fs::path& url) { return url.filename().string(); }

std::string markerListOn(const std::vector<double>& cutTimes, double fps, double startTime,
                         FCPXMLTimebase timebase) {
  std::string out;
  for (double t : cutTimes) {
    const int n = VexloExport::frameIndex(t, fps);
    out += FCPXMLUtils::getMarker(startTime + double(n) / fps, timebase, "Cut at " + intText(n),
                                  false, std::nullopt);
  }
  return out;
}

}  // namespace

std::optional<ExportMedia> ExportMedia::fromFile(const fs::path& videoUrl,
                                                 const fs::path& sourceVideoUrl) {
  const auto info = MU::getVideoInfo(videoUrl);
  if (!info || info->frameRate.num <= 0 || info->frameRate.den <= 0) return std::nullopt;
  ExportMedia media;
  media.videoUrl = videoUrl;
  media.sourceVideoUrl = sourceVideoUrl;
  media.rate = info->frameRate;
  media.fps = info->frameRate.value();
  media.duration = info->duration;
  media.startTime = info->startTime;
  if (info->width > 0 && info->height > 0) {
    media.width = info->width;
    media.height = info->height;
  }
  media.hasAudio = info->hasAudio;
  media.dropFrame = info->startTimecode.find(';') != std::string::npos;
  return media;
}

namespace VexloExport {

int frameIndex(double time, double fps) {
  const double frame = std::floor(time * fps + 0.4999);
  if (!std::isfinite(frame)) return 0;
  return int(std::clamp(frame, double(std::numeric_limits<int>::min()),
                        double(std::numeric_limits<int>::max())));
}

std::string markerList(const std::vector<double>& cutTimes, double fps, double startTime) {
  return markerListOn(cutTimes, fps, startTime, FCPXMLTimebase(fps));
}

std::string formatElement(const ExportMedia& media) {
  const double fps = framesPerSecond(media);
  const FCPXMLTimebase timebase = timebaseOf(media);
  const std::string name = FCPXMLUtils::getFormat(timebase.rate.value(), media.width,
                                                  media.height);
  std::string out = "<format id='";
  out += kFormatId;
  out += "'";
  if (!name.empty()) out += " name='" + FCPXMLUtils::escape(name) + "'";
  out += " frameDuration=" + FCPXMLUtils::getTime(1.0 / fps, timebase);
  out += " width='" + intText(media.width) + "' height='" + intText(media.height) + "'";
  out += "/>\n";
  return out;
}

std::string markersDocument(const std::string& name, const std::vector<double>& cutTimes,
                            double fps, const ExportMedia& media) {
  const FCPXMLTimebase timebase = timebaseOf(media);
  const double s = media.startTime;
  const double d = media.duration;
  const std::string resources =
      formatElement(media) +
      FCPXMLUtils::getAsset(kAssetId, name, media.videoUrl.string(), s, d, media.hasAudio, true,
                            media.audioChannels, media.audioRate, "", false, timebase,
                            std::string(kFormatId));
  const std::string markers = markerListOn(cutTimes, fps, s, timebase);
  const std::string clip = FCPXMLUtils::getAssetClip(
      name, kAssetId, s, s + d, s, timebase, d, media.hasAudio ? "dialogue" : "", kFormatId,
      markers, std::nullopt, true, media.dropFrame);
  const std::string library = FCPXMLUtils::getLibraryWithAssets("Vexlo Assets", clip);
  return FCPXMLUtils::getXML(resources, library, "");
}

std::vector<QXTimeRange> segments(const std::vector<double>& cutTimesInForce, double startTime,
                                  double duration, double fps) {
  std::vector<QXTimeRange> ranges;
  if (!(duration > 0)) return ranges;
  if (!(fps > 0)) {
    ranges.push_back({startTime, startTime + duration});
    return ranges;
  }
  const int lastEnd = frameIndex(duration, fps);  // frames in the video
  std::vector<int> cutFrames;
  cutFrames.reserve(cutTimesInForce.size());
  for (double t : cutTimesInForce) cutFrames.push_back(std::clamp(frameIndex(t, fps), 0, lastEnd));
  std::sort(cutFrames.begin(), cutFrames.end());

  int previousFrame = 0;
  double previousTime = startTime;
  for (int frame : cutFrames) {
    if (frame <= previousFrame) continue;  // empty: a cut on frame 0 or two on one frame
    const double time = startTime + double(frame) / fps;
    ranges.push_back({previousTime, time});
    previousFrame = frame;
    previousTime = time;
  }
  if (lastEnd > previousFrame) ranges.push_back({previousTime, startTime + duration});
  return ranges;
}

std::string timelineDocument(const ExportMedia& media, const std::vector<QXTimeRange>& segments,
                             const std::string& comment) {
  const FCPXMLTimebase timebase = timebaseOf(media);
  const double s = media.startTime;
  const double d = media.duration;
  const std::string name = fileName(media.videoUrl);
  const fs::path& source = media.sourceVideoUrl.empty() ? media.videoUrl : media.sourceVideoUrl;
  const std::string role = media.hasAudio ? "Dialogue" : "";

  const std::string resources =
      formatElement(media) +
      FCPXMLUtils::getAsset(kAssetId, fileName(source), source.string(), s, d, media.hasAudio,
                            true, media.audioChannels, media.audioRate, "", false, timebase,
                            std::string(kFormatId));
  const std::string clip = FCPXMLUtils::getAssetClip(name, kAssetId, s, d, s, timebase, d, role,
                                                     kFormatId, "", std::nullopt, true,
                                                     media.dropFrame);
  // Each range is one shot: it starts on its cut frame and ends where the next one starts.
  std::string spine;
  for (const QXTimeRange& range : segments) {
    spine += FCPXMLUtils::getAttachedClip(name, 0, kAssetId, range.i - s, range.o - s, range.i,
                                          timebase, role, std::nullopt, std::nullopt, "", false,
                                          0);
  }
  const std::string library =
      FCPXMLUtils::getLibrary(name + " Event", clip, name + " Project", d, timebase, kFormatId,
                              spine, media.dropFrame);
  return FCPXMLUtils::getXML(resources, library, comment);
}

std::string timelineComment() {
  return "Cuts found by Vexlo - Build: " + VersionUpdate::getBuildLongString();
}

std::optional<fs::path> exportUrl(const std::optional<fs::path>& videoUrl) {
  if (!videoUrl || videoUrl->empty() || !videoUrl->has_filename()) return std::nullopt;
  fs::path url = *videoUrl;
  url.replace_extension("fcpxml");
  if (url == *videoUrl) return std::nullopt;
  return url;
}

bool writeDocument(const std::string& xml, const fs::path& url, std::error_code* error) {
  return QXXML::writeXMLStringToFile(xml, url, error);
}

}  // namespace VexloExport
