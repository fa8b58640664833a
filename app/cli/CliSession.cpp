#include "app/cli/CliSession.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>

#include "analysis/QXMovieAnalysis.h"
#include "app/cli/CliMediaCheck.h"
#include "app/cli/CliProgress.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Dispatch.h"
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
  // A drop-frame file counts its timecodes as its timecode track does (01:00:00;00).
  const std::optional<VideoInfo> info = MU::getVideoInfo(analysis.url);
  const bool dropFrame = info && info->dropFrame;
  const QXMovieAnalysisDeltaframe::Blend blend = analysis.deltaframes->blend();
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
    if (cut->transition) continue;
    CliCut c;
    c.frame = VexloExport::frameIndex(cut->time, fps);
    c.time = cut->time;
    c.timecode = tc_getHHMMSSFF(startTime + double(c.frame) / fps, fps, dropFrame);
    c.value = cut->getDifference(blend);
    c.behaviour = behaviourName(cut->behaviour.load());
    cuts.push_back(c);
  }
  return cuts;
}

// The transitions in force of the finished analysis, in time order.
std::vector<CliTransition> transitionsOfSession(const QXMovieAnalysis& analysis) {
  std::vector<CliTransition> out;
  const double fps = analysis.fps;
  const double startTime = Vexlo::startTime();
  const std::optional<VideoInfo> info = MU::getVideoInfo(analysis.url);
  const bool dropFrame = info && info->dropFrame;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
    if (!cut->transition) continue;
    const TransitionSpan& span = *cut->transition;
    CliTransition t;
    t.kind = std::string(transitionKey(span.kind));
    t.first = span.first;
    t.last = span.last;
    t.start = double(span.first) / fps;
    t.end = double(span.last + 1) / fps;
    t.startTimecode = tc_getHHMMSSFF(startTime + double(span.first) / fps, fps, dropFrame);
    t.endTimecode = tc_getHHMMSSFF(startTime + double(span.last) / fps, fps, dropFrame);
    t.frame = span.middle();
    t.behaviour = behaviourName(cut->behaviour.load());
    out.push_back(t);
  }
  return out;
}

// "10:00:00", "123:04:05": hours, minutes and seconds of a pause, however long.
std::string durationText(double seconds) {
  const auto whole = std::int64_t(std::llround(seconds));
  const auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(whole / 3600) + ":" + two(whole / 60 % 60) + ":" + two(whole % 60);
}

}  // namespace

std::vector<VexloPrefs::Export::Format> exportFormatsOf(const CliRunSettings& settings) {
  if (!settings.exportFile) return {};
  if (!settings.exportFormats.empty()) return settings.exportFormats;
  return {Vexlo::prefs().export_.format};
}

namespace {

CliFileResult analyseVideoOrThrow(const std::string& file, const CliRunSettings& settings,
                                  const std::atomic<bool>& interrupted, const CliOutputPlan& plan);

}  // namespace

CliFileResult analyseVideo(const std::string& file, const CliRunSettings& settings,
                           const std::atomic<bool>& interrupted, const CliOutputPlan& plan) {
  // What this thread's part (probing, the cut list, the exports) throws fails this video
  // with the reason; the session ends its own run (and so this loop) whatever it meets.
  try {
    return analyseVideoOrThrow(file, settings, interrupted, plan);
  } catch (const std::bad_alloc&) {
    Vexlo::abortAnalysis();
    CliFileResult result;
    result.file = file;
    result.error = Vexlo::outOfMemoryText;
    return result;
  } catch (const std::exception& e) {
    Vexlo::abortAnalysis();
    CliFileResult result;
    result.file = file;
    result.error = std::string("failed: ") + e.what();
    return result;
  }
}

namespace {

CliFileResult analyseVideoOrThrow(const std::string& file, const CliRunSettings& settings,
                                  const std::atomic<bool>& interrupted, const CliOutputPlan& plan) {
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
  if (settings.showProgress && !settings.progressTo)
    progress = std::make_unique<CliProgress>(settings.progressPrefix + path.filename().string(), settings.terminal);
  QXProgress* receiver = settings.progressTo ? settings.progressTo : progress.get();
  const bool started = Vexlo::startAnalysis(receiver, [] { XMain::quit(); });
  if (!started) {
    result.error = "not a video file: no readable video track";
    return result;
  }
  XMain::runLoop();  // until the completion (or an interruption) quits it
  if (progress) progress->finish();
  if (interrupted.load()) {
    Vexlo::abortAnalysis();
    result.error = "interrupted";
    result.interrupted = true;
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
  if (!result.fps) result.fps = Rational{std::int64_t(std::llround(analysis->fps * 1000)), 1000};
  result.frames = analysis->frameN;
  result.framesRead = analysis->framesRead();
  result.framesListed = analysis->framesListed();
  result.cuts = cutsOfSession(*analysis);
  result.transitions = transitionsOfSession(*analysis);
  const auto addNotice = [&](const std::string& notice) {
    result.notice = result.notice ? *result.notice + "; " + notice : notice;
  };
  if (auto note = Vexlo::missingFramesNote(*result.framesRead, *result.framesListed)) addNotice(*note);
  if (const std::optional<VideoInfo> info = MU::getVideoInfo(path); info && info->closedGapSeconds > 0)
    addNotice("the video's timestamps pause for " + durationText(info->closedGapSeconds) +
              "; the pause is held for a few frames and the frames after it follow on");

  if (settings.exportFile) {
    const VexloPrefs::Export exportPrefs = Vexlo::prefs().export_;
    std::vector<std::pair<VexloPrefs::Export::Format, fs::path>> documents;
    std::string failed;
    const auto fail = [&](VexloPrefs::Export::Format format, const std::optional<fs::path>& target,
                          const std::error_code& why) {
      // The other documents are still written; the error names every one that was not.
      if (!failed.empty()) failed += "; ";
      failed += std::string("could not write the ") + VexloExport::formatTitle(format) + " file" +
                (target ? " " + target->string() : std::string());
      if (why) failed += ": " + why.message();
    };
    result.notice = plan.notice;
    for (VexloPrefs::Export::Format format : exportFormatsOf(settings)) {
      std::optional<fs::path> target;
      if (plan.stem) target = exportPath(*plan.stem, VexloExport::formatName(format));
      // Never over the video itself (compared by identity; the writer checks again).
      if (!target || fs::equivalent(*target, path, ec)) {
        fail(format, target, target ? make_error_code(WriteRefusal::inputFile) : std::error_code());
        continue;
      }
      documents.emplace_back(format, *target);
    }
    if (plan.stem && !documents.empty()) {
      // The sub-folders of --output-dir (--relative-to) are made as needed.
      std::error_code made;
      fs::create_directories(plan.stem->parent_path(), made);
    }
    std::vector<std::error_code> why;
    const std::vector<bool> written = Vexlo::exportDocuments(documents, exportPrefs.export_, &why);
    for (std::size_t k = 0; k < documents.size(); ++k) {
      const auto& [format, target] = documents[k];
      if (!written[k]) {
        fail(format, target, why[k]);
        continue;
      }
      result.exports.push_back({VexloExport::formatName(format), target.string()});
    }
    if (!result.exports.empty()) result.exportPath = result.exports.front().path;
    if (!failed.empty()) result.error = failed;
  }
  return result;
}

}  // namespace
