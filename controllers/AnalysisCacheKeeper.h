#pragma once
// Keeps the analysis cache (cuts/VexloAnalysisCache.h) for the window: a finished analysis
// and every change of the editor's decisions are written (on workers, newest last), and
// opening a video looks for its entry on a worker and, when one is sound and nothing else
// came first, shows its graph, cut list and decisions at once. Analyze still runs afresh.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>

#include "cuts/VexloAnalysisCache.h"

class Vexlo_DifferenceBarsVC;

class AnalysisCacheKeeper : public QObject {
  Q_OBJECT
 public:
  static AnalysisCacheKeeper& instance();

  // Off until the application turns it on, so that tests choose whether they use it.
  static void setEnabled(bool on);
  static bool enabled();

  // GUI thread.
  void videoOpened(const std::filesystem::path& url, Vexlo_DifferenceBarsVC* bars);
  void analysisFinished();
  void decisionsChanged();

  // Blocks until the writes asked for so far are done or the time is up; true when done.
  bool waitForWrites(double seconds);
  // The entry of the results shown (tests).
  const std::optional<VexloAnalysisCache::Key>& shownKey() const { return key_; }

 signals:
  // After every look-up that was not overtaken: whether an entry was shown.
  void lookedUp(bool restored);

 private:
  AnalysisCacheKeeper() = default;
  void write(std::function<void()> job);

  std::optional<VexloAnalysisCache::Key> key_;  // GUI thread
  std::uint64_t openGeneration_ = 0;            // GUI thread: the newest look-up

  struct Writes {
    std::mutex files;  // serialises the writes; guards decisionsWritten
    std::uint64_t decisionsWritten = 0;  // sequence of the decisions on disk
    std::mutex mutex;  // guards the two below; never held while writing (the GUI takes it)
    std::uint64_t decisionsAsked = 0;    // sequence of the newest decisions handed over
    int pending = 0;
    std::condition_variable idle;  // signalled when pending falls
  };
  std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
};
