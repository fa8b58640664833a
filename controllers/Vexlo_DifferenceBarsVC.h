#pragma once
// The difference-bars pane at the bottom of the main window: the graph of the analysed
// differences with the threshold band and the play-head bar, the result labels, the live
// threshold, Analyze and the Cut List button. The place an analysis starts from: it offers
// the ProRes transcode for H.264 files, runs the session behind the progress sheet and
// shows the results, and keeps graph, band and labels in step with the threshold and the
// cut behaviours.
//
// Each run carries a tag: a completion or report of a run that was aborted, or that a newer
// run or another video replaced, is dropped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/kit/Notify.h"
#include "platform/kit/Progress.h"

class QLabel;
class QPushButton;
class QTimer;
class QXDatagramView;
class QXHistogramBarView;
class QXMovieAnalysisDeltaframe;
class QXThresholdView;
class Vexlo_LiveThresholdSelectorVC;

class Vexlo_DifferenceBarsVC : public QWidget, public QXProgress {
  Q_OBJECT
 public:
  // Posted on the bus (main thread) whenever new results are shown or cleared, so that
  // other views of the cuts (the timeline's marks) follow.
  static constexpr const char* resultsChangedKeyword = "Vexlo_DifferenceBarsVC.resultsChanged";
  static constexpr const char* h264Prompt =
      "It seems that the file to be parsed is in a compressed codec (like H.264).\n"
      "The analysis may take a lot of time compared to a video encoded with an uncompressed "
      "codec.\nWould you like me to convert to ProRes 422?";

  enum class State { noVideo, videoOpen, analysing, analysed };

  explicit Vexlo_DifferenceBarsVC(QWidget* parent = nullptr);
  ~Vexlo_DifferenceBarsVC() override;

  void btnAnalyzePressed();
  void btnCutListPressed();
  // Opening or closing a video: back to an empty graph and Analyze (no video: disabled).
  void reset(bool videoOpen);
  // Every part of the pane shows the session as it is: the graph and band of the results it
  // holds for the open video (none after another video or New; the earlier ones again after
  // an aborted or failed run), the labels, the live threshold, the Cut List button, and the
  // strip's marks (through resultsChangedKeyword). Called after every change.
  void refreshFromSession();

  void showFrames(std::optional<long long> n);
  void showAvgDifference(std::optional<float> v);
  void showThreshold(std::optional<float> v);
  void showCuts(std::optional<int> n);
  void clearLabels();
  void updateLabels();
  void refreshCutMarkers();
  // New band position and one cut-list rebuild for the session's threshold.
  void refreshThreshold();
  void showAnalysisResults();
  // Shows the results of a store: graph, band, labels, live threshold (what a finished run
  // does before it opens the cut list).
  void showResults(std::shared_ptr<QXMovieAnalysisDeltaframe> deltaframes);
  // The graph bar of a media time: the bar of the last sample at or before it (the graph
  // has one bar per sample); absent without results.
  std::optional<int> barIndexForTime(double seconds) const;
  void positionPlayHeadBar(int index);
  // The timeline hands over the media time under its pointer while an analysis exists.
  void showPointerTime(double mediaSeconds);

  // QXProgress: reports of the running analysis, from its threads.
  void progress(double fraction, const std::string& text) override;

  State state() const { return state_; }
  QXDatagramView* viwHistogram() const { return viwHistogram_; }
  QXThresholdView* viwThreshold() const { return viwThreshold_; }
  QXHistogramBarView* viwPlayHeadBar() const { return viwPlayHeadBar_; }
  QPushButton* btnAnalyze() const { return btnAnalyze_; }
  QPushButton* btnCutList() const { return btnCutList_; }
  QLabel* lblFramesN() const { return lblFramesN_; }
  QLabel* lblAvgDifference() const { return lblAvgDifference_; }
  QLabel* lblThreshold() const { return lblThreshold_; }
  QLabel* lblCutsN() const { return lblCutsN_; }
  QLabel* lblHint() const { return lblHint_; }
  Vexlo_LiveThresholdSelectorVC* liveThreshold() const { return liveThreshold_; }
  const std::shared_ptr<QXMovieAnalysisDeltaframe>& shownDeltaframes() const { return shownDeltaframes_; }

 signals:
  void analysisFinished(bool ok);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void startAnalysis();
  void transcodeThenAnalyse(const std::string& url);
  void finishRun(std::uint64_t tag);
  void abortRun();
  void setState(State state);
  void followPlayer();
  void placeOverlays();
  void onCutsRebuilt();
  void onCutChanged();

  QWidget* graphHost_ = nullptr;
  QXDatagramView* viwHistogram_ = nullptr;
  QXThresholdView* viwThreshold_ = nullptr;
  QXHistogramBarView* viwPlayHeadBar_ = nullptr;
  QPushButton* btnAnalyze_ = nullptr;
  QPushButton* btnCutList_ = nullptr;
  QLabel* lblFramesN_ = nullptr;
  QLabel* lblAvgDifference_ = nullptr;
  QLabel* lblThreshold_ = nullptr;
  QLabel* lblCutsN_ = nullptr;
  QLabel* lblHint_ = nullptr;
  Vexlo_LiveThresholdSelectorVC* liveThreshold_ = nullptr;
  QTimer* follow_ = nullptr;
  std::shared_ptr<QXMovieAnalysisDeltaframe> shownDeltaframes_;
  State state_ = State::noVideo;
  bool videoOpen_ = false;  // a video is open in the window (the pane's own record)
  std::uint64_t runTag_ = 0;  // GUI thread: the tag of the run whose results count
  std::shared_ptr<std::atomic<std::uint64_t>> liveTag_;  // the same, for the run's threads
  std::vector<Notify::Token> observers_;
};

// The live pane (null before it has loaded).
Vexlo_DifferenceBarsVC* sharedDifferenceBarsVC();
