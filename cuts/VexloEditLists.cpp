#include "cuts/VexloEditLists.h"

#include <algorithm>
#include <cmath>

#include "platform/editlist/EDLWriter.h"
#include "platform/editlist/OTIOWriter.h"
#include "platform/fcpxml/FCPXMLUtils.h"

namespace {

// The timeline document names the file the user opened (also when the analysis ran on a
// ProRes copy), the markers document the analysed one, as the FCPXML documents do.
const fs::path& fileOf(VexloExport::Kind kind, const ExportMedia& media) {
  if (kind == VexloExport::Kind::timeline && !media.sourceVideoUrl.empty())
    return media.sourceVideoUrl;
  return media.videoUrl;
}

std::vector<double> timesOf(const std::vector<ExportCut>& cuts) {
  std::vector<double> times;
  times.reserve(cuts.size());
  for (const ExportCut& cut : cuts) times.push_back(cut.time);
  return times;
}

// The markers of the markers documents in time order: a cut's one frame, a transition's
// frames from its first.
std::vector<EditListMarker> markersOf(const std::vector<ExportCut>& cuts, const ExportMedia& media) {
  const std::int64_t frames = VexloExport::frameCount(media);
  std::vector<EditListMarker> out;
  for (const ExportCut& cut : cuts) {
    if (cut.transition) {
      if (cut.transition->first >= 0 && cut.transition->first < frames)
        out.push_back({cut.transition->first, cut.transition->frames(),
                       transitionLabel(*cut.transition), kTransitionMarkerColor});
      continue;
    }
    const std::int64_t n = VexloExport::frameIndex(cut.time, media.fps);
    if (n >= 0 && n < frames) out.push_back({n, 1, "Cut at " + std::to_string(n), ""});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const EditListMarker& a, const EditListMarker& b) { return a.frame < b.frame; });
  return out;
}

TransitionElements elementsOf(VexloExport::TransitionsAs as) {
  return as == VexloExport::TransitionsAs::transitions ? TransitionElements::transitions
                                                       : TransitionElements::markers;
}

bool hasTransitions(const std::vector<ExportCut>& cuts) {
  return std::any_of(cuts.begin(), cuts.end(), [](const ExportCut& c) { return c.transition.has_value(); });
}

}  // namespace

namespace VexloEditLists {

std::vector<EditListTransition> transitionsOf(const std::vector<ExportCut>& cuts) {
  std::vector<EditListTransition> out;
  for (const ExportCut& cut : cuts)
    if (cut.transition)
      out.push_back({cut.transition->first, cut.transition->last, cut.transition->middle(),
                     transitionLabel(*cut.transition)});
  return out;
}

EditListMedia editListMedia(const ExportMedia& media, const fs::path& file) {
  EditListMedia out;
  out.name = file.filename().string();
  out.url = fu_fileURLString(file);
  // The FCPXML's timebase: the stream's exact rate, or the analysis' fps read as one.
  out.rate = (media.rate.num > 0 && media.rate.den > 0) ? FCPXMLTimebase(media.rate).rate
                                                        : FCPXMLTimebase(media.fps).rate;
  out.dropFrame = EditList::countsDropFrame(out.rate, media.dropFrame);
  // A start timecode is a time of day (a tag that says 25:00:00:00 means 01:00:00:00).
  out.startFrame = std::max<std::int64_t>(
                       0, std::llround(media.startTime * double(out.rate.num) / double(out.rate.den))) %
                   EditList::dayFrames(out.rate, out.dropFrame);
  out.frameCount = VexloExport::frameCount(media);
  return out;
}

std::vector<std::int64_t> cutFrames(const std::vector<ExportCut>& cuts, const ExportMedia& media) {
  const std::int64_t frames = VexloExport::frameCount(media);
  std::vector<std::int64_t> out;
  out.reserve(cuts.size());
  for (const ExportCut& cut : cuts) {
    const std::int64_t n = VexloExport::frameIndex(cut.time, media.fps);
    if (n >= 0 && n < frames) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

std::int64_t recordStart(const EditListMedia& media) {
  // The record side is the timeline's own time and never passes midnight: timecode wraps
  // there, and a reader takes a record out below its in, or an event below the one before,
  // as going backwards (the source side keeps the file's timecode, which may wrap: the file's
  // own timecode track does). A programme that would pass it starts at 01:00:00:00, as one
  // without timecode, or at 00:00:00:00 when even that would not fit.
  const std::int64_t day = EditList::dayFrames(media.rate, media.dropFrame);
  const std::int64_t oneHour = EditList::oneHourFrame(media.rate, media.dropFrame);
  if (media.startFrame > 0 && media.startFrame + media.frameCount <= day) return media.startFrame;
  if (oneHour + media.frameCount <= day) return oneHour;
  return 0;
}

std::string otioDocument(VexloExport::Kind kind, const ExportMedia& media,
                         const std::vector<ExportCut>& cutsInForce, VexloExport::TransitionsAs as) {
  const EditListMedia file = editListMedia(media, fileOf(kind, media));
  if (kind == VexloExport::Kind::timeline)
    return OTIOWriter::timelineDocument(file, VexloExport::shotFrames(timesOf(cutsInForce), media),
                                        transitionsOf(cutsInForce), elementsOf(as));
  if (hasTransitions(cutsInForce)) return OTIOWriter::markersDocument(file, markersOf(cutsInForce, media));
  return OTIOWriter::markersDocument(file, cutFrames(cutsInForce, media));
}

std::string edlDocument(VexloExport::Kind kind, const ExportMedia& media,
                        const std::vector<ExportCut>& cutsInForce, VexloExport::TransitionsAs as) {
  const EditListMedia file = editListMedia(media, fileOf(kind, media));
  if (kind == VexloExport::Kind::timeline) {
    return EDLWriter::timelineDocument(file, VexloExport::shotFrames(timesOf(cutsInForce), media),
                                       recordStart(file), transitionsOf(cutsInForce), elementsOf(as));
  }
  if (hasTransitions(cutsInForce))
    return EDLWriter::markersDocument(file, markersOf(cutsInForce, media), recordStart(file));
  return EDLWriter::markersDocument(file, cutFrames(cutsInForce, media), recordStart(file));
}

std::string csvDocument(const ExportMedia& media, const std::vector<ExportCut>& cutsInForce) {
  const EditListMedia file = editListMedia(media, media.videoUrl);
  const std::int64_t frames = VexloExport::frameCount(media);
  std::vector<CSVCut> rows;
  rows.reserve(cutsInForce.size());
  for (const ExportCut& cut : cutsInForce) {
    const std::int64_t n = VexloExport::frameIndex(cut.time, media.fps);
    if (n < 0 || n >= frames) continue;
    if (cut.transition)
      rows.push_back({n, cut.value, cut.behaviour, std::string(transitionKey(cut.transition->kind)),
                      cut.transition->first, cut.transition->last});
    else
      rows.push_back({n, cut.value, cut.behaviour, "cut", n, n});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CSVCut& a, const CSVCut& b) { return a.frame < b.frame; });
  if (hasTransitions(cutsInForce)) return CSVWriter::cutListWithSpans(file, rows);
  return CSVWriter::cutList(file, rows);
}

}  // namespace VexloEditLists
