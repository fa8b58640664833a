// The session's state: settings, video, range and rectangle, stepping, the Open command.
// The run is in VexloSessionRun.cpp, the cut list in VexloSessionCuts.cpp and the export in
// VexloSessionExport.cpp.

#include "cuts/Vexlo.h"

#include <algorithm>
#include <utility>

#include "analysis/QXMovieAnalysis.h"
#include "cuts/VexloSessionState.h"
#include "platform/kit/Files.h"
#include "platform/kit/UIServices.h"
#include "platform/kit/Notify.h"
#include "platform/media/MU.h"

using VexloSession::state;

namespace VexloSession {

State& state() {
  static State* s = new State;
  return *s;
}

VexloPrefs reloadPrefs() {
  State& s = state();
  VexloPrefs fresh;  // reads the store
  std::lock_guard lock(s.prefsMutex);
  if (s.prefsOverride) s.prefsOverride(fresh);
  s.prefs = fresh;
  return fresh;
}

}  // namespace VexloSession

namespace {

// The live settings, loaded at first use. Requires prefsMutex.
VexloPrefs& livePrefs(VexloSession::State& s) {
  if (!s.prefs) {
    VexloPrefs loaded;
    if (s.prefsOverride) s.prefsOverride(loaded);
    s.prefs = loaded;
  }
  return *s.prefs;
}

}  // namespace

// --- Settings

VexloPrefs Vexlo::prefs() {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  return livePrefs(s);
}

void Vexlo::setPrefs(const VexloPrefs& prefs) {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  s.prefs = prefs;
}

VexloPrefs Vexlo::updatePrefs(const std::function<void(VexloPrefs&)>& change) {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  VexloPrefs& prefs = livePrefs(s);
  if (change) change(prefs);
  return prefs;
}

void Vexlo::setPrefsOverride(std::function<void(VexloPrefs&)> change) {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  s.prefsOverride = std::move(change);
}

float Vexlo::threshold() {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  if (!s.threshold) s.threshold = livePrefs(s).postAnalysis.threshold;
  return *s.threshold;
}

void Vexlo::setThreshold(float threshold) {
  auto& s = state();
  std::lock_guard lock(s.prefsMutex);
  s.threshold = threshold;
}

// --- Video

void Vexlo::setVideoUrl(const std::optional<Path>& url) {
  // Read the file before taking the lock: probing may take a moment.
  double startTime = 0;
  std::optional<double> duration;
  std::optional<double> frameRate;
  if (url) {
    startTime = MU::getVideoStartTime(*url);
    if (std::optional<float> rate = MU::getFrameRate(*url)) {
      frameRate = double(*rate);
      duration = MU::getVideoDuration(*url);
    }
  }
  auto& s = state();
  bool otherVideoWhileRunning = false;
  {
    std::lock_guard lock(s.mutex);
    otherVideoWhileRunning = s.currentRun && (!url || s.currentRun->url != *url);
  }
  // A run of the previous video would otherwise mark the new one analysed with its results.
  if (otherVideoWhileRunning) abortAnalysis();
  bool rangeCleared = false;
  {
    std::lock_guard lock(s.mutex);
    s.videoUrl = url;
    s.analysed = false;
    s.analysisFailure.reset();
    s.analysis.reset();
    s.startTime = startTime;
    s.duration = duration;
    s.frameRate = frameRate;
    // The range kept from the video before is held to this one: what lies past its end
    // would analyse nothing (and then try a needless ProRes copy).
    if (s.analysisRange && duration) {
      if (s.analysisRange->i >= *duration) {
        s.analysisRange.reset();
        rangeCleared = true;
      } else {
        s.analysisRange->o = std::min(s.analysisRange->o, *duration);
      }
    }
  }
  if (rangeCleared)
    QXShowNotification("In and Out cleared",
                       "The In/Out range kept from the previous video starts past the end of " +
                           fu_getFileNameFromURL(*url) + "; the whole video will be analyzed.");
}

std::optional<Vexlo::Path> Vexlo::videoUrl() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.videoUrl;
}

void Vexlo::setSourceVideoUrl(const std::optional<Path>& url) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sourceVideoUrl = url;
}

std::optional<Vexlo::Path> Vexlo::sourceVideoUrl() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.sourceVideoUrl;
}

std::optional<Vexlo::Path> Vexlo::transcodedUrl() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.transcodedUrl;
}

double Vexlo::startTime() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.startTime;
}

std::optional<double> Vexlo::duration() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.duration;
}

std::optional<double> Vexlo::frameRate() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.frameRate;
}

std::shared_ptr<QXMovieAnalysis> Vexlo::analysis() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.analysis;
}

bool Vexlo::analysed() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.analysed;
}

void Vexlo::setAnalysis(std::shared_ptr<QXMovieAnalysis> analysis) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.analysed = analysis != nullptr;
  s.analysis = std::move(analysis);
}

// --- Range and rectangle

void Vexlo::setRangeStart(double t) {
  auto& s = state();
  std::optional<Path> url;
  {
    std::lock_guard lock(s.mutex);
    if (s.analysisRange) {
      s.analysisRange->i = t;
      return;
    }
    url = s.videoUrl;
  }
  const double out = url ? MU::getVideoDuration(*url) : 0.0;
  std::lock_guard lock(s.mutex);
  if (s.analysisRange)
    s.analysisRange->i = t;  // set meanwhile: keep its out point
  else
    s.analysisRange = QXTimeRange{t, out};
}

void Vexlo::setRangeEnd(double t) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const double in = s.analysisRange ? s.analysisRange->i : 0.0;
  s.analysisRange = QXTimeRange{in, t};
}

void Vexlo::setAnalysisRange(std::optional<QXTimeRange> range) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.analysisRange = range;
}

std::optional<QXTimeRange> Vexlo::analysisRange() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.analysisRange;
}

void Vexlo::setAnalysisRect(std::optional<QXRect> rect) {
  // Only the part over the picture counts; nothing of it left is the whole picture.
  if (rect) {
    const double x0 = std::clamp(std::min(rect->minX(), rect->maxX()), 0.0, 1.0);
    const double x1 = std::clamp(std::max(rect->minX(), rect->maxX()), 0.0, 1.0);
    const double y0 = std::clamp(std::min(rect->minY(), rect->maxY()), 0.0, 1.0);
    const double y1 = std::clamp(std::max(rect->minY(), rect->maxY()), 0.0, 1.0);
    if (!(x1 > x0) || !(y1 > y0)) rect.reset();  // also NaN
    else rect = QXRect(x0, y0, x1 - x0, y1 - y0);
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.analysisRect = rect;
}

std::optional<QXRect> Vexlo::analysisRect() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.analysisRect;
}

const std::vector<std::string>& Vexlo::videoExtensions() {
  static const std::vector<std::string> extensions{"mov", "mp4", "mpeg4", "m4v"};
  return extensions;
}

// --- Stepping

std::optional<double> Vexlo::nextAnalysedTime(double after) {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (!current || !current->deltaframes) return std::nullopt;
  const auto& list = current->deltaframes->deltaframeList;
  const auto it = std::upper_bound(list.begin(), list.end(), after,
                                   [](double t, const QXDeltaFrame& d) { return t < d.time; });
  if (it != list.end()) return it->time;
  Vexlo::EndTimeProvider provider;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    provider = s.endTimeProvider;
  }
  return provider ? provider() : std::nullopt;
}

std::optional<double> Vexlo::previousAnalysedTime(double before) {
  const std::shared_ptr<QXMovieAnalysis> current = analysis();
  if (!current || !current->deltaframes) return std::nullopt;
  const auto& list = current->deltaframes->deltaframeList;
  const auto it = std::lower_bound(list.begin(), list.end(), before,
                                   [](const QXDeltaFrame& d, double t) { return d.time < t; });
  if (it == list.begin()) return 0.0;
  return std::prev(it)->time;
}

void Vexlo::setCanvasEndTimeProvider(EndTimeProvider provider) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.endTimeProvider = std::move(provider);
}

// --- Open

void Vexlo::openVideoPanel() {
  const std::string documents = fu_stripFileAtBegnning(fu_getDocumentsDirectory().string());
  std::optional<Path> chosen = fu_openFile("Open Video", "Select the Video to Analyze and Process",
                                           videoExtensions(), Path(documents));
  if (!chosen || chosen->empty()) return;  // cancelled
  const Path url(fu_stripFileAtBegnning(chosen->string()));
  // The video canvas observes the keyword and runs its open sequence with the URL.
  Notify::notify(openUrlKeyword, nullptr, Notify::UserInfo{std::nullopt, url});
}

// --- Tests

void Vexlo::resetForTests() {
  abortAnalysis();
  auto& s = state();
  {
    std::lock_guard lock(s.prefsMutex);
    s.prefs.reset();
    s.prefsOverride = nullptr;
    s.threshold.reset();
  }
  s.cutsLocker.run([&] { s.cuts.clear(); });
  std::lock_guard lock(s.mutex);
  s.decisions.clear();
  ++s.decisionsRevision;
  s.videoUrl.reset();
  s.sourceVideoUrl.reset();
  s.transcodedUrl.reset();
  s.startTime = 0;
  s.duration.reset();
  s.frameRate.reset();
  s.analysis.reset();
  s.analysed = false;
  s.analysisFailure.reset();
  s.analysisRange.reset();
  s.analysisRect.reset();
  s.endTimeProvider = nullptr;
  s.automaticRetry = true;
  s.retryFolder.reset();
  s.currentRun.reset();
}
