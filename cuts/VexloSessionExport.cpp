// The session's side of the export: gathers the video facts and the cuts in force and hands
// them to the document builders of VexloExport.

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

// The cuts in force in the order of the cut list (which the user may have sorted by score).
std::vector<ExportCut> exportCuts(const QXMovieAnalysis& analysis) {
  std::optional<QXMovieAnalysisDeltaframe::Blend> blend;
  if (analysis.deltaframes) blend = analysis.deltaframes->blend();
  std::vector<ExportCut> cuts;
  for (const VexloCutRef& cut : Vexlo::cuts()) {
    const VexloCut::Behaviour behaviour = cut->behaviour.load();
    if (behaviour == VexloCut::Behaviour::forceNotCut) continue;
    cuts.push_back({cut->time, blend ? cut->getDifference(*blend) : 0.0f, behaviourName(behaviour),
                    cut->transition});
  }
  return cuts;
}

}  // namespace

std::optional<Vexlo::Path> Vexlo::exportUrl() { return VexloExport::exportUrl(videoUrl()); }

std::optional<Vexlo::Path> Vexlo::exportUrl(VexloPrefs::Export::Format format) {
  return VexloExport::exportUrl(videoUrl(), format);
}

bool Vexlo::exportDocument(VexloPrefs::Export::Format format, VexloPrefs::Export::Kind kind,
                           const std::optional<Path>& to, std::error_code* error) {
  const std::optional<Path> url = to ? to : exportUrl(format);
  if (!url) return false;
  std::vector<std::error_code> errors;
  const bool written = exportDocuments({{format, *url}}, kind, &errors).front();
  if (error) *error = errors.front();
  return written;
}

std::vector<bool> Vexlo::exportDocuments(
    const std::vector<std::pair<VexloPrefs::Export::Format, Path>>& documents,
    VexloPrefs::Export::Kind kind, std::vector<std::error_code>* errors) {
  std::vector<bool> written(documents.size(), false);
  if (errors) errors->assign(documents.size(), std::error_code());
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (documents.empty() || !current) return written;
  // The file's facts and the cut list are read once for all the documents.
  const std::optional<ExportMedia> media = exportMedia();
  if (!media) return written;
  const std::vector<ExportCut> cuts = exportCuts(*current);
  const std::string comment =
      kind == VexloPrefs::Export::Kind::timeline ? VexloExport::timelineComment() : "";
  // Never over the video, whatever name or link leads to it.
  const std::vector<Path> inputs{media->videoUrl, media->sourceVideoUrl};
  for (std::size_t k = 0; k < documents.size(); ++k) {
    const auto& [format, url] = documents[k];
    written[k] = VexloExport::writeDocument(
        VexloExport::exportDocument(format, kind, *media, cuts, comment,
                                    prefs().export_.transitionsInTimelines),
        url, errors ? &(*errors)[k] : nullptr, inputs);
  }
  return written;
}

bool Vexlo::exportMarkers(const std::optional<Path>& to, std::error_code* error) {
  return exportDocument(VexloPrefs::Export::Format::fcpxml, VexloPrefs::Export::Kind::markers,
                        to, error);
}

bool Vexlo::exportTimeline(const std::optional<Path>& to, std::error_code* error) {
  return exportDocument(VexloPrefs::Export::Format::fcpxml, VexloPrefs::Export::Kind::timeline,
                        to, error);
}
