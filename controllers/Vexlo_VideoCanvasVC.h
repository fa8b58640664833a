#pragma once
// The video pane's controller: accepts a dropped movie (or an open request on the bus),
// runs the open sequence that hands the movie to the player, the timecode pane, the
// analysis session and the timeline, lays the analysis-rectangle editor over the picture
// and publishes its rectangle to the session on every drag.
//
// The file is probed and the player opened on a worker; the GUI thread never waits for
// them. Each open has a generation: the result of an open that a newer one overtook is
// dropped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/kit/Notify.h"

class QXAnimDragArea;
class QXDrawRect;
class QXVideoCanvas;

class Vexlo_VideoCanvasVC : public QWidget {
  Q_OBJECT
 public:
  explicit Vexlo_VideoCanvasVC(QWidget* parent = nullptr);
  ~Vexlo_VideoCanvasVC() override;

  QXVideoCanvas* viwCanvas() const { return viwCanvas_; }
  QXAnimDragArea* drgDragArea() const { return drgDragArea_; }
  QXDrawRect* viwDrawRect() const { return viwDrawRect_; }
  const std::optional<std::filesystem::path>& playerUrl() const { return playerUrl_; }
  bool isOpening() const { return opening_; }

  void openDroppedFiles(const std::vector<std::string>& paths);
  // Brings the window to the front and opens the movie 0.5 s later (whether the file exists
  // is noted at once, on a worker: one that vanishes meanwhile "no longer exists").
  void openVideoSoon(const std::filesystem::path& url);
  // The open sequence (its slow half on a worker). existedWhenAsked: the file was seen to
  // exist when the open was asked for.
  void openVideo(const std::filesystem::path& url, bool existedWhenAsked = false);
  // Closes the movie: no player, no editor, the drop target shown again.
  void closeVideo();

  // The steps the last open went through, in order (for checking the sequence).
  const std::vector<std::string>& lastOpenSteps() const { return steps_; }

 signals:
  void videoOpened(const QString& path);
  void openFailed(const QString& path);
  void videoClosed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Opened;
  void setupDragArea();
  void observeOpenRequests();
  void finishOpen(std::uint64_t generation, const std::filesystem::path& url, Opened opened);
  void publishRect();
  void layoutChildren();

  QXVideoCanvas* viwCanvas_ = nullptr;
  QXAnimDragArea* drgDragArea_ = nullptr;
  QXDrawRect* viwDrawRect_ = nullptr;
  std::optional<std::filesystem::path> playerUrl_;
  bool mustAbort_ = false;
  bool opening_ = false;
  int rotation_ = 0;  // of the movie shown: the rectangle is mapped back through it
  // Shared with the workers, which may outlive the pane.
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::vector<std::string> steps_;
  Notify::Token openObserver_ = 0;
};

// The live controller (null before it has loaded): what the New command closes.
Vexlo_VideoCanvasVC* sharedVideoCanvasVC();
