#include "controllers/AnalysisCacheKeeper.h"

#include <chrono>
#include <condition_variable>

#include <QPointer>

#include "analysis/QXMovieAnalysis.h"
#include "controllers/ReviewDecisions.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"

namespace {
std::atomic<bool> gEnabled{false};
}

AnalysisCacheKeeper& AnalysisCacheKeeper::instance() {
  static AnalysisCacheKeeper* keeper = new AnalysisCacheKeeper;  // lives as long as the app
  return *keeper;
}

void AnalysisCacheKeeper::setEnabled(bool on) { gEnabled = on; }
bool AnalysisCacheKeeper::enabled() { return gEnabled; }

void AnalysisCacheKeeper::write(std::function<void()> job) {
  auto writes = writes_;
  {
    std::lock_guard lock(writes->mutex);
    ++writes->pending;
  }
  Queue::execute(false, [writes, job = std::move(job)] {
    {
      std::lock_guard files(writes->files);
      job();
    }
    std::lock_guard lock(writes->mutex);
    --writes->pending;
    writes->idle.notify_all();
  });
}

bool AnalysisCacheKeeper::waitForWrites(double seconds) {
  std::unique_lock lock(writes_->mutex);
  return writes_->idle.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return writes_->pending == 0; });
}

void AnalysisCacheKeeper::videoOpened(const std::filesystem::path& url, Vexlo_DifferenceBarsVC* bars) {
  key_.reset();
  const std::uint64_t generation = ++openGeneration_;
  if (!enabled()) return;
  const VexloPrefs::Analysis settings = Vexlo::prefs().analysis;
  const std::optional<QXRect> rect = Vexlo::analysisRect();
  const std::optional<QXTimeRange> range = Vexlo::analysisRange();
  QPointer<Vexlo_DifferenceBarsVC> pane(bars);
  Queue::execute(true, [this, pane, generation, url, settings, rect, range] {
    std::optional<VexloAnalysisCache::Key> key = VexloAnalysisCache::keyFor(url, settings, rect, range);
    std::shared_ptr<QXMovieAnalysis> analysis;
    std::optional<VexloDecisions> decisions;
    if (key) analysis = VexloAnalysisCache::readAnalysis(*key);
    if (analysis) decisions = VexloAnalysisCache::readDecisions(*key);
    XMain::execute(true, [this, pane, generation, url, key, analysis, decisions] {
      if (generation != openGeneration_) return;  // another video, or this one again, since
      // Only over a pane that waits for an analysis of this very video.
      if (!analysis || !pane || Vexlo::videoUrl() != url || Vexlo::analysis() ||
          pane->state() != Vexlo_DifferenceBarsVC::State::videoOpen) {
        emit lookedUp(false);
        return;
      }
      Vexlo::setAnalysis(analysis);
      key_ = key;
      // An entry without sound decisions restores none, and the write that follows replaces it.
      ReviewDecisions::instance().restore(decisions.value_or(VexloDecisions()));
      pane->showResults(analysis->deltaframes);
      emit lookedUp(true);
    });
  });
}

void AnalysisCacheKeeper::analysisFinished() {
  key_.reset();
  if (!enabled()) return;
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  const std::optional<std::filesystem::path> url = Vexlo::videoUrl();
  if (!analysis || !url) return;
  const VexloPrefs::Analysis settings = Vexlo::prefs().analysis;
  const std::optional<QXRect> rect = analysis->normalizedAnalysisRect();
  const std::optional<QXTimeRange> range = analysis->range;
  // The key names the file as it is now, which a worker reads.
  Queue::execute(true, [this, analysis, url, settings, rect, range] {
    const std::optional<VexloAnalysisCache::Key> key = VexloAnalysisCache::keyFor(*url, settings, rect, range);
    if (!key) return;
    write([key, analysis] { VexloAnalysisCache::writeAnalysis(*key, *analysis); });
    XMain::execute(true, [this, key, analysis] {
      if (Vexlo::analysis() != analysis) return;  // other results are shown by now
      key_ = key;
      decisionsChanged();  // those of the moment, after the analysis
    });
  });
}

void AnalysisCacheKeeper::decisionsChanged() {
  if (!enabled() || !key_) return;
  std::uint64_t sequence;
  {
    std::lock_guard lock(writes_->mutex);
    sequence = ++writes_->decisionsAsked;
  }
  auto writes = writes_;
  write([writes, sequence, key = *key_, decisions = Vexlo::decisions()] {
    // Workers may start out of order: a newer set already written wins.
    if (sequence < writes->decisionsWritten) return;
    VexloAnalysisCache::writeDecisions(key, decisions);
    writes->decisionsWritten = sequence;
  });
}
