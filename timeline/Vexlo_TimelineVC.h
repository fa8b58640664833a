#pragma once
// The timeline pane under the lower bar: the opened movie as one clip (film strip over
// waveform) across the pane's width, the play-head following the player, a hover play-head
// that scrubs the paused video to the time under the pointer (leaving restores the
// position, a click keeps it), the session's In/Out marks and the cuts in force.
// Everything slow (probing, pictures, extracting and reading the audio) runs in the
// background; late results of a movie no longer shown are dropped.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "platform/kit/Geometry.h"
#include "platform/kit/Notify.h"

class QXFilmStripWAudioClip;
class QXPlayheadView;
class QXSubsamples;
class TimelineMarks;

class Vexlo_TimelineVC : public QWidget {
  Q_OBJECT
 public:
  explicit Vexlo_TimelineVC(QWidget* parent = nullptr);
  ~Vexlo_TimelineVC() override;

  // The movie to show (none: empty).
  void loadMovie(const std::optional<std::filesystem::path>& url);
  const std::optional<std::filesystem::path>& movie() const { return movie_; }
  // Redraws the In/Out marks for the session's range.
  void redrawInOutMarks(const std::optional<QXTimeRange>& range);
  const std::optional<QXTimeRange>& inOutRange() const { return range_; }

  QXFilmStripWAudioClip* viwClip() const { return viwClip_; }
  QXPlayheadView* viwPlayhead() const { return viwPlayhead_; }
  QXPlayheadView* viwPlayheadEphemeral() const { return viwPlayheadEphemeral_; }
  TimelineMarks* viwDrawRect() const { return viwDrawRect_; }
  // The player position saved when the pointer entered (or set by a click).
  double playerTime() const { return playerTime_; }
  // The audio file the current movie's waveform is extracted to while it loads.
  const std::optional<std::filesystem::path>& temporaryAudioFile() const { return audioFile_; }
  // The waveform's data once loaded (null before, and for a movie without readable audio).
  std::shared_ptr<const QXSubsamples> subsamples() const { return subsamples_; }
  bool audioFinished() const { return audioFinished_; }
  // Reads the cuts in force again (in the background) and redraws their marks.
  void refreshCuts();

  QSize sizeHint() const override;

 signals:
  void clipReady();      // the clip spans the new movie
  void audioLoaded();    // the waveform's loading ended (with or without a waveform)
  void cutsRedrawn();
  // The media time under the pointer while it moves over the clip of an analysed movie
  // (the main window hands it to the difference-bars pane).
  void pointerTimeChanged(double mediaSeconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void showClip(double duration, double displayRatio, double startTime);
  void startAudio(const std::filesystem::path& url);
  void layoutChildren();

  QXFilmStripWAudioClip* viwClip_ = nullptr;
  QXPlayheadView* viwPlayhead_ = nullptr;
  QXPlayheadView* viwPlayheadEphemeral_ = nullptr;
  TimelineMarks* viwDrawRect_ = nullptr;
  double playerTime_ = 0;

  std::optional<std::filesystem::path> movie_;
  std::optional<QXTimeRange> range_;
  std::optional<std::filesystem::path> audioFile_;
  std::shared_ptr<const QXSubsamples> subsamples_;
  bool audioFinished_ = false;
  // Bumped by every loadMovie; background results carry the value they were started with.
  std::uint64_t generation_ = 0;
  std::uint64_t cutsGeneration_ = 0;
  // Set to stop the audio reading of the movie before.
  std::shared_ptr<std::atomic<bool>> audioCancel_;
  std::vector<Notify::Token> observers_;
};

// The live timeline pane (null before it has loaded).
Vexlo_TimelineVC* sharedTimelineVC();
void setSharedTimelineVC(Vexlo_TimelineVC* pane);
