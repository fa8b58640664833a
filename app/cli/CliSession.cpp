#include "app/cli/CliSession.h"

#include <cmath>
#include <filesystem>
#include <memory>

#include "analysis/QXMovieAnalysis.h"
#include "app/cli/CliMediaCheck.h"
#include "app/cli/CliProgress.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/kit/Text.h"
#include "platform/media/MU.h"

namespace fs = std::filesystem;

namespace {

const char* methodName(VexloPrefs::Analysis::Method method) {
  return method == VexloPrefs::Analysis::Method::detailed ? "detailed" : "faster";
}

const char* exportKindName(VexloPrefs::Export::Kind kind) {
  return kind == VexloPrefs::Export::Kind::timeline ? "timeline" : "markers";
}

// The cuts in force of the finished analysis, in time order.
std::vector<CliCut> cutsOfSession(const QXMovieAnalysis& analysis) {
  std::vector<CliCut> cuts;
  const double fps = analysis.fps;
  const double startTime = Vexlo::startTime();
  const QXMovieAnalysisDeltaframe::Blend blend = analysis.deltaframes->blend();
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
    CliCut c;
    c.frame = VexloExport::frameIndex(cut->time, fps);
    c.time = cut->time;
    c.timecode = tc_getHHMMSSFF(startTime + double(c.frame) / fps, fps);
    c.value = cut->getDifference(blend);
    c.behaviour = behaviourName(cut->behaviour.load());
    cuts.push_back(c);
  }
  return cuts;
}

}  // namespace

CliFileResult analyseVideo(const std::string& file, const CliRunSettings& settings,
                           const std::atomic<bool>& interrupted, CliExports& exports) {
  CliFileResult result;
  result.file = file;
  const VexloPrefs prefs = Vexlo::prefs();
  result.method = methodName(prefs.analysis.analysis);
  result.exportKind = exportKindName(prefs.export_.export_);

  if (std::optional<std::string> problem = videoFileProblem(file)) {
    result.error = *problem;
    return result;
  }
  std::error_code ec;
  fs::path path = fs::absolute(file, ec);
  if (ec) path = file;

  Vexlo::setVideoUrl(path);
  Vexlo::setSourceVideoUrl(path);
  std::unique_ptr<CliProgress> progress;
  if (settings.showProgress)
    progress = std::make_unique<CliProgress>(path.filename().string(), settings.terminal);
  const bool started = Vexlo::startAnalysis(progress.get(), [] { XMain::quit(); });
  if (!started) {
    result.error = "not a video file: no readable video track";
    return result;
  }
  XMain::runLoop();  // until the completion (or an interruption) quits it
  if (progress) progress->finish();
  if (interrupted.load()) {
    Vexlo::abortAnalysis();
    result.error = "interrupted";
    return result;
  }
  if (std::optional<std::string> failure = Vexlo::analysisFailure()) {
    result.error = *failure;
    return result;
  }

  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  if (!analysis || !analysis->deltaframes) {
    result.error = "the analysis gave no result";
    return result;
  }
  result.method = methodName(Vexlo::prefs().analysis.analysis);
  result.fps = MU::getExactFrameRate(path);
  if (!result.fps) result.fps = QXRational{std::int64_t(std::llround(analysis->fps * 1000)), 1000};
  result.frames = analysis->frameN;
  result.cuts = cutsOfSession(*analysis);

  if (settings.exportFile) {
    const bool timeline = Vexlo::prefs().export_.export_ == VexloPrefs::Export::Kind::timeline;
    std::optional<fs::path> target = Vexlo::exportUrl();
    if (target) {
      // Never over the export of another video of this run (clip.webm and clip.mkv).
      const auto earlier = exports.find(*target);
      if (earlier != exports.end() && !fs::equivalent(earlier->second, path, ec)) {
        const fs::path free = FUName::addSuffix(*target, "", true);
        result.notice = target->filename().string() + " was written for " + earlier->second.string() +
                        " in this run; writing " + free.filename().string() + " instead";
        target = free;
      }
    }
    std::error_code why;
    const bool written = target && (timeline ? Vexlo::exportTimeline(target, &why)
                                             : Vexlo::exportMarkers(target, &why));
    if (written) {
      result.exportPath = target->string();
      exports[*target] = path;
    } else {
      result.error = "could not write the FCPXML file" + (target ? " " + target->string() : std::string());
      if (why) *result.error += ": " + why.message();
    }
  }
  return result;
}
