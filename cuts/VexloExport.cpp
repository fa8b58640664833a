#include "cuts/VexloExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "cuts/VexloEditLists.h"
#include "platform/fcpxml/FCPXMLUtils.h"
#include "platform/kit/Text.h"
#include "platform/media/MU.h"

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

// The marker of each cut in the given order: a hard cut's one frame "Cut at n", a
// transition's frames named by its kind and length.
std::string markerListOfCuts(const std::vector<ExportCut>& cuts, double fps, double startTime,
                             FCPXMLTimebase timebase) {
  std::string out;
  for (const ExportCut& cut : cuts) {
    if (cut.transition) {
      out += FCPXMLUtils::getSpanMarker(startTime + double(cut.transition->first) / fps,
                                        cut.transition->frames(), timebase,
                                        transitionLabel(*cut.transition));
    } else {
      out += markerListOn({cut.time}, fps, startTime, timebase);
    }
  }
  return out;
}

std::string markersDocumentOf(const std::string& name, const std::string& markers,
                              const ExportMedia& media);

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
  media.frameCount = info->frameCount;
  media.hasAudio = info->hasAudio;
  // The sound as the file has it (44.1 kHz mono stays 44.1 kHz mono); the stereo 48 kHz
  // defaults only where the file does not say.
  if (info->audioRate > 0) media.audioRate = info->audioRate;
  if (info->audioChannels > 0) media.audioChannels = info->audioChannels;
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
  return markersDocumentOf(name, markerListOn(cutTimes, fps, media.startTime, timebaseOf(media)),
                           media);
}

}  // namespace VexloExport

namespace {

std::string markersDocumentOf(const std::string& name, const std::string& markers,
                              const ExportMedia& media) {
  using namespace VexloExport;
  const FCPXMLTimebase timebase = timebaseOf(media);
  const double s = media.startTime;
  const double d = media.duration;
  const std::string resources =
      formatElement(media) +
      FCPXMLUtils::getAsset(kAssetId, name, media.videoUrl.string(), s, d, media.hasAudio, true,
                            media.audioChannels, media.audioRate, "", false, timebase,
                            std::string(kFormatId));
  const std::string clip = FCPXMLUtils::getAssetClip(
      name, kAssetId, s, s + d, s, timebase, d, media.hasAudio ? "dialogue" : "", kFormatId,
      markers, std::nullopt, true, media.dropFrame);
  const std::string library = FCPXMLUtils::getLibraryWithAssets("Vexlo Assets", clip);
  return FCPXMLUtils::getXML(resources, library, "");
}

}  // namespace

namespace VexloExport {

std::int64_t frameCount(const ExportMedia& media) {
  if (media.frameCount > 0) return media.frameCount;
  if (!(media.duration > 0) || !(media.fps > 0)) return 0;
  return std::max(0, frameIndex(media.duration, media.fps));
}

std::vector<FrameRange> shotFrames(const std::vector<double>& cutTimesInForce,
                                   const ExportMedia& media) {
  const std::int64_t lastEnd = frameCount(media);
  std::vector<FrameRange> shots;
  if (lastEnd <= 0) return shots;
  std::vector<std::int64_t> cutFrames;
  cutFrames.reserve(cutTimesInForce.size());
  for (double t : cutTimesInForce)
    cutFrames.push_back(std::clamp<std::int64_t>(frameIndex(t, media.fps), 0, lastEnd));
  std::sort(cutFrames.begin(), cutFrames.end());
  std::int64_t previous = 0;
  for (std::int64_t frame : cutFrames) {
    if (frame <= previous) continue;  // empty: a cut on frame 0 or two on one frame
    shots.push_back({previous, frame});
    previous = frame;
  }
  if (lastEnd > previous) shots.push_back({previous, lastEnd});
  return shots;
}

std::vector<QXTimeRange> segments(const std::vector<double>& cutTimesInForce, double startTime,
                                  double duration, double fps) {
  std::vector<QXTimeRange> ranges;
  if (!(duration > 0)) return ranges;
  if (!(fps > 0)) {
    ranges.push_back({startTime, startTime + duration});
    return ranges;
  }
  ExportMedia media;
  media.fps = fps;
  media.duration = duration;  // frames: frameIndex(duration, fps)
  const std::vector<FrameRange> shots = shotFrames(cutTimesInForce, media);
  for (std::size_t k = 0; k < shots.size(); ++k) {
    const double first = startTime + double(shots[k].first) / fps;
    // The last range ends where the video does, not on a whole frame.
    const double end = k + 1 < shots.size() ? startTime + double(shots[k].end) / fps
                                            : startTime + duration;
    ranges.push_back({first, end});
  }
  return ranges;
}

std::string timelineDocument(const ExportMedia& media, const std::vector<QXTimeRange>& segments,
                             const std::string& comment) {
  return timelineDocument(media, segments, comment, {}, TransitionsAs::markers);
}

std::string timelineDocument(const ExportMedia& media, const std::vector<QXTimeRange>& segments,
                             const std::string& comment,
                             const std::vector<TransitionSpan>& transitions, TransitionsAs as) {
  const FCPXMLTimebase timebase = timebaseOf(media);
  const double s = media.startTime;
  const double d = media.duration;
  const std::string name = fileName(media.videoUrl);
  const fs::path& source = media.sourceVideoUrl.empty() ? media.videoUrl : media.sourceVideoUrl;
  // Spelt as Final Cut Pro writes the role, and as the markers document spells it.
  const std::string role = media.hasAudio ? "dialogue" : "";

  const std::string resources =
      formatElement(media) +
      FCPXMLUtils::getAsset(kAssetId, fileName(source), source.string(), s, d, media.hasAudio,
                            true, media.audioChannels, media.audioRate, "", false, timebase,
                            std::string(kFormatId));
  const std::string clip = FCPXMLUtils::getAssetClip(name, kAssetId, s, d, s, timebase, d, role,
                                                     kFormatId, "", std::nullopt, true,
                                                     media.dropFrame);
  // Each range is one shot: it starts on its cut frame and ends where the next one starts.
  // A transition is a dissolve element before the shot its edit begins, or a marker in the
  // shot that holds its first frame (in the clip's source time).
  const double fps = framesPerSecond(media);
  const auto frameOf = [&](double timecodeSeconds) {
    return std::int64_t(std::llround((timecodeSeconds - s) * fps));
  };
  std::vector<std::int64_t> starts;  // each shot's first frame
  for (const QXTimeRange& range : segments) starts.push_back(frameOf(range.i));
  // The shot each transition element comes before (0: none, a marker instead).
  std::vector<std::size_t> before(transitions.size(), 0);
  if (as == TransitionsAs::transitions) {
    for (std::size_t t = 0; t < transitions.size(); ++t) {
      const TransitionSpan& span = transitions[t];
      for (std::size_t k = 1; k < starts.size(); ++k) {
        const std::int64_t end = k + 1 < starts.size() ? starts[k + 1] : frameOf(s + d);
        if (starts[k] == span.middle() && span.first > starts[k - 1] && span.last < end) before[t] = k;
      }
    }
  }
  std::string spine;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const QXTimeRange& range = segments[k];
    const std::int64_t end = k + 1 < starts.size() ? starts[k + 1] : std::numeric_limits<std::int64_t>::max();
    std::string markers;
    for (std::size_t t = 0; t < transitions.size(); ++t) {
      const TransitionSpan& span = transitions[t];
      if (before[t] == k && k > 0)
        spine += FCPXMLUtils::getTransition("Cross Dissolve", span.first, span.frames(), timebase);
      else if (before[t] == 0 && span.first >= starts[k] && span.first < end)
        markers += FCPXMLUtils::getSpanMarker(s + double(span.first) / fps, span.frames(), timebase,
                                              transitionLabel(span));
    }
    spine += FCPXMLUtils::getAttachedClip(name, 0, kAssetId, range.i - s, range.o - s, range.i,
                                          timebase, role, std::nullopt, std::nullopt, markers,
                                          false, 0);
  }
  const std::string library =
      FCPXMLUtils::getLibrary(name + " Event", clip, name + " Project", d, timebase, kFormatId,
                              spine, media.dropFrame);
  return FCPXMLUtils::getXML(resources, library, comment);
}

std::string timelineComment() {
  return "Cuts found by Vexlo - Build: " + VersionUpdate::getBuildLongString();
}

std::string exportDocument(Format format, Kind kind, const ExportMedia& media,
                           const std::vector<ExportCut>& cutsInForce, const std::string& comment,
                           TransitionsAs transitions) {
  switch (format) {
    case Format::otio: return VexloEditLists::otioDocument(kind, media, cutsInForce, transitions);
    case Format::edl: return VexloEditLists::edlDocument(kind, media, cutsInForce, transitions);
    case Format::csv: return VexloEditLists::csvDocument(media, cutsInForce);
    case Format::fcpxml: break;
  }
  std::vector<double> times;
  std::vector<TransitionSpan> spans;
  times.reserve(cutsInForce.size());
  for (const ExportCut& cut : cutsInForce) {
    times.push_back(cut.time);
    if (cut.transition) spans.push_back(*cut.transition);
  }
  if (kind == Kind::timeline) {
    return timelineDocument(media, segments(times, media.startTime, media.duration, media.fps),
                            comment, spans, transitions);
  }
  if (spans.empty()) return markersDocument(fileName(media.videoUrl), times, media.fps, media);
  return markersDocumentOf(fileName(media.videoUrl),
                           markerListOfCuts(cutsInForce, media.fps, media.startTime, timebaseOf(media)),
                           media);
}

namespace {

struct FormatNames {
  Format format;
  const char* name;
  const char* title;
};
constexpr FormatNames kFormats[] = {{Format::fcpxml, "fcpxml", "FCPXML"},
                                    {Format::otio, "otio", "OTIO"},
                                    {Format::edl, "edl", "EDL"},
                                    {Format::csv, "csv", "CSV"}};

}  // namespace

const char* formatName(Format format) {
  for (const FormatNames& f : kFormats)
    if (f.format == format) return f.name;
  return "fcpxml";
}

std::optional<Format> formatFromName(std::string_view name) {
  for (const FormatNames& f : kFormats)
    if (name == f.name) return f.format;
  return std::nullopt;
}

const char* formatTitle(Format format) {
  for (const FormatNames& f : kFormats)
    if (f.format == format) return f.title;
  return "FCPXML";
}

std::optional<fs::path> exportUrl(const std::optional<fs::path>& videoUrl, Format format) {
  if (!videoUrl || videoUrl->empty() || !videoUrl->has_filename()) return std::nullopt;
  fs::path url = *videoUrl;
  url.replace_extension(formatName(format));
  return url;
}

bool writeDocument(const std::string& xml, const fs::path& url, std::error_code* error,
                   const std::vector<fs::path>& inputs) {
  return fu_writeFileAtomically(url, xml, error, inputs);
}

}  // namespace VexloExport
