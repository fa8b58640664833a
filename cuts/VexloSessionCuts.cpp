// The cut list: the rebuild for the live threshold, the spike filter, the sorts and the
// clip ranges between the cuts in force.

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/QXFrameHarvest.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "cuts/VexloSessionState.h"

using VexloSession::state;

namespace {

// The image of the frame shown at a time. The analysis keeps thumbnails of the frames that
// may become candidates while it decodes them, so this is normally instant; a frame it did
// not keep is decoded and reduced to the same size, so the list never holds full frames.
std::optional<QXImage> cutImage(QXMovieAnalysis& analysis, double time) {
  if (!(time >= 0)) return std::nullopt;
  if (std::optional<QXImage> thumbnail = analysis.candidateImage(time)) return thumbnail;
  std::optional<QXImage> frame = analysis.frameImage(time);
  if (!frame || frame->isNull()) return std::nullopt;
  const int side = QXFrameHarvest::kThumbnailSide;
  const double scale = std::min(1.0, double(side) / std::max(frame->width(), frame->height()));
  const int width = std::max(1, int(std::lround(frame->width() * scale)));
  const int height = std::max(1, int(std::lround(frame->height() * scale)));
  QXImage small = frame->resized(width, height);
  if (small.isNull()) return std::nullopt;
  return small;
}

// Drops the cuts whose value is below that of the sample right before or after them (less
// than 1.1 frame durations away). Equal values keep both. Requires cutsLocker.
void filterSpikesLocked(std::vector<VexloCutRef>& cuts, const QXMovieAnalysisDeltaframe& store) {
  if (cuts.empty() || !Vexlo::prefs().postAnalysis.filterSpikes) return;
  const QXMovieAnalysisDeltaframe::Blend blend = store.blend();
  std::vector<VexloCutRef> kept;
  kept.reserve(cuts.size());
  for (VexloCutRef& cut : cuts) {
    // The sample the cut was made from; the cut's own values when the store lost it.
    const QXDeltaFrame sample = store.getDeltaframe(cut->time).value_or(cut->sample());
    const float value = blend.value(sample);
    const std::optional<QXDeltaFrame> previous = store.getPreviousDeltaframe(cut->time);
    const std::optional<QXDeltaFrame> next = store.getNextDeltaframe(cut->time);
    const bool belowPrevious = previous && value < blend.value(*previous);
    const bool belowNext = next && value < blend.value(*next);
    if (!belowPrevious && !belowNext) kept.push_back(std::move(cut));
  }
  cuts = std::move(kept);
}

}  // namespace

namespace VexloSession {

void computeCutsFrom(const std::shared_ptr<QXMovieAnalysis>& analysis) {
  State& s = state();
  const float threshold = Vexlo::threshold();
  const double startTime = Vexlo::startTime();
  s.cutsLocker.run([&] {
    s.cuts.clear();
    if (!analysis || !analysis->deltaframes || !(analysis->fps > 0)) return;
    const QXMovieAnalysisDeltaframe& store = *analysis->deltaframes;
    const double frameDuration = 1.0 / analysis->fps;
    for (const QXDeltaFrame& sample : store.getDeltaframesAbove(threshold)) {
      s.cuts.push_back(std::make_shared<VexloCut>(
          sample.time, sample.fpoDifference, sample.colorDifference,
          VexloCut::Behaviour::threshold, cutImage(*analysis, sample.time),
          cutImage(*analysis, sample.time - frameDuration), startTime));
    }
    filterSpikesLocked(s.cuts, store);
  });
}

}  // namespace VexloSession

QXLocker& Vexlo::cutsLocker() { return state().cutsLocker; }

std::vector<VexloCutRef> Vexlo::cuts() {
  auto& s = state();
  return s.cutsLocker.run([&] { return s.cuts; });
}

void Vexlo::setCuts(std::vector<VexloCutRef> cuts) {
  auto& s = state();
  s.cutsLocker.run([&] { s.cuts = std::move(cuts); });
}

void Vexlo::computeCuts() { VexloSession::computeCutsFrom(analysis()); }

void Vexlo::filterSpikes() {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (!current || !current->deltaframes) return;
  auto& s = state();
  s.cutsLocker.run([&] { filterSpikesLocked(s.cuts, *current->deltaframes); });
}

void Vexlo::sortCutsByTime() {
  auto& s = state();
  s.cutsLocker.run([&] {
    std::stable_sort(s.cuts.begin(), s.cuts.end(),
                     [](const VexloCutRef& a, const VexloCutRef& b) { return a->time < b->time; });
  });
}

void Vexlo::sortCutsByScore() {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (!current || !current->deltaframes) return;
  const QXMovieAnalysisDeltaframe::Blend blend = current->deltaframes->blend();
  auto& s = state();
  s.cutsLocker.run([&] {
    std::stable_sort(s.cuts.begin(), s.cuts.end(), [&](const VexloCutRef& a, const VexloCutRef& b) {
      return a->getDifference(blend) < b->getDifference(blend);
    });
  });
}

std::vector<VexloCutRef> Vexlo::cutsInForceByTime() {
  std::vector<VexloCutRef> inForce;
  for (VexloCutRef& cut : cuts())
    if (cut->inForce()) inForce.push_back(std::move(cut));
  std::stable_sort(inForce.begin(), inForce.end(),
                   [](const VexloCutRef& a, const VexloCutRef& b) { return a->time < b->time; });
  return inForce;
}

std::vector<QXTimeRange> Vexlo::segments() {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  const std::optional<Path> url = videoUrl();
  if (!current || !url || !(current->fps > 0)) return {};
  double duration = Vexlo::duration().value_or(0.0);
  if (!(duration > 0) && current->deltaframes) duration = current->deltaframes->duration;
  std::vector<double> times;
  for (const VexloCutRef& cut : cutsInForceByTime()) times.push_back(cut->time);
  return VexloExport::segments(times, startTime(), duration, current->fps);
}

int Vexlo::numberOfCuts() {
  const std::vector<VexloCutRef> list = cuts();
  return int(std::count_if(list.begin(), list.end(),
                           [](const VexloCutRef& cut) { return cut->inForce(); }));
}
