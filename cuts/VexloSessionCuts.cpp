// The cut list: the rebuild for the live threshold, the spike filter, the sorts and the
// clip ranges between the cuts in force.

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "analysis/PrintGapDistances.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "cuts/VexloExport.h"
#include "cuts/VexloSessionState.h"
#include "platform/vision/QXVision.h"

using VexloSession::state;

namespace {

// The thumbnail the analysis kept of the frame shown at a time; absent when it kept none
// (the background fetch brings it, VexloCutPictures.h). Never decodes.
std::optional<QXImage> keptImage(const QXMovieAnalysis& analysis, double time) {
  if (!(time >= 0)) return std::nullopt;
  return analysis.candidateImage(time);
}

// A flash (one to three bright frames inside a shot) differs from its neighbours like a cut,
// going in and coming out, but the picture after it is the picture before it. A candidate
// is such a spike when, within kFlashFrames frames, the frames on either side of the change
// are no more different than kFlashRatio times the movie's mean print distance: the same
// shot. Only distances the analysis measured are compared (kept for these gaps after the
// prints are gone), so this never decodes; a candidate whose neighbours were not measured
// is kept.
constexpr int kFlashFrames = 3;
constexpr double kFlashRatio = 2.0;
static_assert(kFlashFrames + 1 <= PrintGapDistances::kMaxGap, "the analysis keeps these gaps");

bool isFlash(const QXMovieAnalysis& analysis, double meanFpo, double time) {
  if (!(meanFpo > 0) || !std::isfinite(meanFpo) || !(analysis.fps > 0)) return false;
  const auto frame = std::llround(time * analysis.fps);
  const auto sameShot = [&](std::int64_t a, std::int64_t b) {
    const std::optional<float> d = analysis.printDistance(a, b);
    return d && *d < kFlashRatio * meanFpo;
  };
  for (int k = 1; k <= kFlashFrames; ++k) {
    // Going in: the frame before the change comes back k frames later. Coming out: the
    // frame after the change is the one from before the flash.
    if (sameShot(frame - 1, frame + k) || sameShot(frame - 1 - k, frame)) return true;
  }
  return false;
}

// The transitions the rebuild lists: what the analysis found, when the settings ask for them.
std::vector<TransitionSpan> transitionsOf(const QXMovieAnalysis& analysis) {
  if (!Vexlo::prefs().analysis.findTransitions) return {};
  return analysis.transitions();
}

bool insideTransition(const VexloCut& cut, const std::vector<TransitionSpan>& spans, double fps) {
  if (cut.transition) return false;
  // The change from the span's last frame to the next is its last step (a fade's last frame
  // into black, a dissolve's into its new shot).
  const std::int64_t frame = std::llround(cut.time * fps);
  for (const TransitionSpan& span : spans)
    if (frame >= span.first && frame <= span.last + 1) return true;
  return false;
}

// Drops the cuts whose value is below that of the sample right before or after them (less
// than 1.1 frame durations away), the flashes, and the cuts inside a transition the
// analysis found (a dissolve raises every frame's difference a little; its transition is
// one candidate of its own). Equal values keep both. Requires cutsLocker when the list is the
// session's.
void filterSpikesOf(std::vector<VexloCutRef>& cuts, const QXMovieAnalysis& analysis) {
  if (cuts.empty() || !Vexlo::prefs().postAnalysis.filterSpikes) return;
  const std::vector<TransitionSpan> spans = transitionsOf(analysis);
  const QXMovieAnalysisDeltaframe& store = *analysis.deltaframes;
  const double meanFpo = store.getAverageFpoDifference();
  const QXMovieAnalysisDeltaframe::Blend blend = store.blend();
  std::vector<VexloCutRef> kept;
  kept.reserve(cuts.size());
  for (VexloCutRef& cut : cuts) {
    if (cut->transition) {
      kept.push_back(std::move(cut));
      continue;
    }
    if (insideTransition(*cut, spans, analysis.fps)) continue;
    // The sample the cut was made from; the cut's own values when the store lost it.
    const QXDeltaFrame sample = store.getDeltaframe(cut->time).value_or(cut->sample());
    const float value = blend.value(sample);
    const std::optional<QXDeltaFrame> previous = store.getPreviousDeltaframe(cut->time);
    const std::optional<QXDeltaFrame> next = store.getNextDeltaframe(cut->time);
    const bool belowPrevious = previous && value < blend.value(*previous);
    const bool belowNext = next && value < blend.value(*next);
    if (!belowPrevious && !belowNext && !isFlash(analysis, meanFpo, cut->time)) {
      kept.push_back(std::move(cut));
    }
  }
  cuts = std::move(kept);
}

}  // namespace

namespace {

// The candidates of a threshold (spike filter included), then the editor's decisions: a
// candidate at a decided frame takes the decision's behaviour, and a decided frame no
// candidate stands on is listed with the behaviour forced there, with the values of its
// sample (none: zero) and whatever pictures were kept. Decided frames outside the analysed
// frames stay decided but are not listed. Never decodes.
std::vector<VexloCutRef> buildCuts(const QXMovieAnalysis& analysis, float threshold, double startTime,
                                   const VexloDecisions& decisions) {
  std::vector<VexloCutRef> cuts;
  if (!analysis.deltaframes || !(analysis.fps > 0)) return cuts;
  const QXMovieAnalysisDeltaframe& store = *analysis.deltaframes;
  const double frameDuration = 1.0 / analysis.fps;
  const auto makeCut = [&](const QXDeltaFrame& sample, VexloCut::Behaviour behaviour) {
    return std::make_shared<VexloCut>(sample.time, sample.fpoDifference, sample.colorDifference, behaviour,
                                      keptImage(analysis, sample.time),
                                      keptImage(analysis, sample.time - frameDuration), startTime);
  };
  for (const QXDeltaFrame& sample : store.getDeltaframesAbove(threshold))
    cuts.push_back(makeCut(sample, VexloCut::Behaviour::threshold));
  filterSpikesOf(cuts, analysis);
  // One candidate per transition, standing for the edit at its middle, with the pictures
  // before and after it. A cut left on that very frame (spike filter off) gives way.
  for (const TransitionSpan& span : transitionsOf(analysis)) {
    const double time = double(span.middle()) * frameDuration;
    std::erase_if(cuts, [&](const VexloCutRef& c) { return std::llround(c->time * analysis.fps) == span.middle(); });
    const QXDeltaFrame sample = store.getDeltaframe(time).value_or(QXDeltaFrame(time, 0, 0));
    cuts.push_back(std::make_shared<VexloCut>(
        time, sample.fpoDifference, sample.colorDifference, VexloCut::Behaviour::threshold,
        keptImage(analysis, double(span.last + 1) * frameDuration),
        keptImage(analysis, double(span.first - 1) * frameDuration), startTime, span));
  }
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const VexloCutRef& a, const VexloCutRef& b) { return a->time < b->time; });
  if (decisions.empty()) return cuts;
  std::set<std::int64_t> listed;
  for (const VexloCutRef& cut : cuts) {
    const std::int64_t frame = VexloDecisions::frameOf(cut->time, analysis.fps).value_or(-1);
    listed.insert(frame);
    cut->behaviour = decisions.at(frame);
  }
  const std::int64_t frames = std::max(analysis.frameN, store.framesCount());
  bool added = false;
  for (const auto& [frame, behaviour] : decisions.byFrame()) {
    if (listed.count(frame) || frame < 1 || frame >= frames) continue;
    const double time = VexloDecisions::timeOf(frame, analysis.fps);
    cuts.push_back(makeCut(store.getDeltaframe(time).value_or(QXDeltaFrame(time, 0, 0)), behaviour));
    added = true;
  }
  if (added)
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const VexloCutRef& a, const VexloCutRef& b) { return a->time < b->time; });
  return cuts;
}

}  // namespace

namespace VexloSession {

bool computeCutsFrom(const std::shared_ptr<QXMovieAnalysis>& analysis, const Vexlo::DecisionsSnapshot& snapshot) {
  State& s = state();
  const float threshold = Vexlo::threshold();
  const double startTime = Vexlo::startTime();
  // The new list is made aside, pictures and all, and swapped in at the end: readers of the
  // list (the UI's cuts()) never wait for a rebuild.
  std::lock_guard rebuild(s.rebuildMutex);
  std::vector<VexloCutRef> cuts;
  if (analysis) cuts = buildCuts(*analysis, threshold, startTime, snapshot.decisions);
  std::vector<VexloCutRef> missing;
  for (const VexloCutRef& cut : cuts)
    if (!cut->hasFrameImages()) missing.push_back(cut);
  // A list made with decisions the editor has changed since would undo the change: dropped.
  const bool current = s.cutsLocker.run([&] {
    {
      std::lock_guard lock(s.mutex);
      if (s.decisionsRevision != snapshot.revision) return false;
    }
    s.cuts = std::move(cuts);
    return true;
  });
  // Also when nothing is missing: a fetch for the list this one replaces stops.
  if (current) VexloCutPictures::request(analysis, std::move(missing));
  return current;
}

void computeCutsFrom(const std::shared_ptr<QXMovieAnalysis>& analysis) {
  // Decisions change at the editor's pace: a rebuild that lost the race runs again.
  while (!computeCutsFrom(analysis, Vexlo::decisionsSnapshot())) {
  }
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

bool Vexlo::computeCuts(const DecisionsSnapshot& snapshot) {
  return VexloSession::computeCutsFrom(analysis(), snapshot);
}

VexloDecisions Vexlo::decisions() { return decisionsSnapshot().decisions; }

Vexlo::DecisionsSnapshot Vexlo::decisionsSnapshot() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return DecisionsSnapshot{s.decisions, s.decisionsRevision};
}

void Vexlo::setDecisions(VexloDecisions decisions) {
  auto& s = state();
  const float threshold = Vexlo::threshold();
  s.cutsLocker.run([&] {
    std::shared_ptr<QXMovieAnalysis> current;
    {
      std::lock_guard lock(s.mutex);
      s.decisions = std::move(decisions);
      ++s.decisionsRevision;
      current = s.analysis;
      decisions = s.decisions;
    }
    if (!current || !current->deltaframes) return;
    const QXMovieAnalysisDeltaframe::Blend blend = current->deltaframes->blend();
    std::vector<VexloCutRef> kept;
    for (const VexloCutRef& cut : s.cuts) {
      const std::optional<std::int64_t> frame = VexloDecisions::frameOf(cut->time, current->fps);
      if (!frame) continue;
      // A row that stood only by a decision taken back goes at once, not at the next rebuild.
      if (!decisions.forced(*frame) && !cut->transition && !(cut->getDifference(blend) >= threshold)) continue;
      cut->behaviour = decisions.at(*frame);
      kept.push_back(cut);
    }
    s.cuts = std::move(kept);
  });
}

std::optional<std::int64_t> Vexlo::frameOfCut(const VexloCut& cut) {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  return current ? VexloDecisions::frameOf(cut.time, current->fps) : std::nullopt;
}

void Vexlo::filterSpikes() {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (!current || !current->deltaframes) return;
  auto& s = state();
  s.cutsLocker.run([&] { filterSpikesOf(s.cuts, *current); });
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
