// The session's side of the FCPXML export: gathers the video facts and the cuts in force
// and hands them to the document builders of VexloExport.

#include <vector>

#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Files.h"

namespace {

// The facts of the analysed video for the documents; absent without a video or analysis.
std::optional<ExportMedia> exportMedia() {
  const std::shared_ptr<QXMovieAnalysis> current = Vexlo::analysis();
  const std::optional<fs::path> video = Vexlo::videoUrl();
  if (!current || !video || !(current->fps > 0)) return std::nullopt;
  std::optional<ExportMedia> media =
      ExportMedia::fromFile(*video, Vexlo::sourceVideoUrl().value_or(*video));
  if (!media) return std::nullopt;
  media->fps = current->fps;  // the cut times are frames of the analysis' rate
  return media;
}

}  // namespace

std::optional<Vexlo::Path> Vexlo::exportUrl() { return VexloExport::exportUrl(videoUrl()); }

bool Vexlo::exportMarkers(const std::optional<Path>& to, std::error_code* error) {
  const std::optional<ExportMedia> media = exportMedia();
  const std::optional<Path> url = to ? to : exportUrl();
  if (!media || !url) return false;
  // In the order of the cut list (which the user may have sorted by score).
  std::vector<double> cutTimes;
  for (const VexloCutRef& cut : cuts())
    if (cut->inForce()) cutTimes.push_back(cut->time);
  const std::string name = fu_getFileNameFromURL(media->videoUrl);
  return VexloExport::writeDocument(
      VexloExport::markersDocument(name, cutTimes, media->fps, *media), *url, error);
}

bool Vexlo::exportTimeline(const std::optional<Path>& to, std::error_code* error) {
  const std::optional<ExportMedia> media = exportMedia();
  const std::optional<Path> url = to ? to : exportUrl();
  if (!media || !url) return false;
  return VexloExport::writeDocument(
      VexloExport::timelineDocument(*media, segments(), VexloExport::timelineComment()), *url,
      error);
}
