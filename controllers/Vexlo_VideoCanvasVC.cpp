#include "controllers/Vexlo_VideoCanvasVC.h"

#include <memory>
#include <mutex>

#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>

#include "controllers/Vexlo_ProgressVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/kit/UIServices.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "timeline/QXTimeCodeVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/PictureGeometry.h"
#include "views/QXAnimDragArea.h"
#include "views/QXDrawRect.h"
#include "views/QXVideoCanvas.h"

namespace {

QPointer<Vexlo_VideoCanvasVC> gShared;

// The rectangle editor's colour.
const QColor kEditorColor = QColor::fromRgbF(0.918f, 0.686f, 0.176f, 1.0f);

// Opens run one after another on the workers, so that the session ends up with the
// newest movie whatever order they finish in.
std::mutex& openMutex() {
  static std::mutex m;
  return m;
}

// Why a file could not be opened, as a sentence for the user. Only a file that was there
// when the open was asked for "no longer exists".
std::string openFailure(const std::filesystem::path& url, bool existedWhenAsked) {
  const std::string name = "\u201c" + fu_getFileNameFromURL(url) + "\u201d";
  std::error_code ec;
  if (!std::filesystem::exists(url, ec))
    return name + (existedWhenAsked ? " no longer exists." : " does not exist.");
  if (std::filesystem::is_directory(url, ec)) return name + " is a folder, not a video file.";
  if (::access(url.c_str(), R_OK) != 0)
    return name + " cannot be read: you do not have permission to read it.";
  if (std::filesystem::is_regular_file(url, ec) && std::filesystem::file_size(url, ec) == 0 && !ec)
    return name + " is empty: it is not a video file.";
  return name + " has no readable video track. Vexlo cannot open it.";
}

}  // namespace

Vexlo_VideoCanvasVC* sharedVideoCanvasVC() { return gShared.data(); }

struct Vexlo_VideoCanvasVC::Opened {
  std::shared_ptr<media::Player> player;
  std::optional<VideoInfo> info;
  std::string failure;
};

Vexlo_VideoCanvasVC::Vexlo_VideoCanvasVC(QWidget* parent) : QWidget(parent) {
  setObjectName("Vexlo_VideoCanvasVC");
  setAcceptDrops(true);
  viwCanvas_ = new QXVideoCanvas(this);
  drgDragArea_ = new QXAnimDragArea(this);
  setupDragArea();
  setSharedVideoCanvas(viwCanvas_);
  observeOpenRequests();
  gShared = this;
  layoutChildren();
}

Vexlo_VideoCanvasVC::~Vexlo_VideoCanvasVC() {
  if (openObserver_) Notify::removeObserver(openObserver_);
  ++*generation_;  // an open still running is dropped
}

void Vexlo_VideoCanvasVC::setupDragArea() {
  drgDragArea_->setAcceptedFileTypes(Vexlo::videoExtensions());
  drgDragArea_->setDropCallback([this](const std::vector<std::string>& paths) { openDroppedFiles(paths); });
}

void Vexlo_VideoCanvasVC::observeOpenRequests() {
  QPointer<Vexlo_VideoCanvasVC> self(this);
  openObserver_ = Notify::observeURL(Vexlo::openUrlKeyword, [self](std::optional<std::filesystem::path> url) {
    if (!url) return;
    XMain::execute(true, [self, url] {
      if (self) self->openVideoSoon(*url);
    });
  });
}

void Vexlo_VideoCanvasVC::openDroppedFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  openVideoSoon(std::filesystem::path(fu_stripFileAtBegnning(paths.front())));
  drgDragArea_->hide();
}

void Vexlo_VideoCanvasVC::openVideoSoon(const std::filesystem::path& url) {
  if (QWidget* w = window()) {
    w->raise();
    w->activateWindow();
  }
  QPointer<Vexlo_VideoCanvasVC> self(this);
  Queue::execute(true, [self, url] {
    std::error_code ec;
    const bool existed = std::filesystem::exists(url, ec);
    XMain::execute(0.5, [self, url, existed] {
      if (self) self->openVideo(url, existed);
    });
  });
}

void Vexlo_VideoCanvasVC::openVideo(const std::filesystem::path& url, bool existedWhenAsked) {
  steps_.clear();
  if (!sharedVideoCanvas()) {
    ih_alertOk("Error", "Error 01");
    return;
  }
  if (!sharedTimeCodeVC()) {
    ih_alertOk("Error", "Error 03");
    return;
  }
  drgDragArea_->hide();
  playerUrl_ = url;
  opening_ = true;
  steps_.push_back("progress");
  Vexlo_ProgressVC::show("Loading " + fu_getFileNameFromURL(url) + "...");

  // Probing, opening the player and reading the file's facts for the session happen on a
  // worker. A movie that cannot be opened changes nothing: the session keeps its video.
  const std::uint64_t generation = ++*generation_;
  QPointer<Vexlo_VideoCanvasVC> self(this);
  Queue::execute(true, [self, generation, url, existedWhenAsked, latest = generation_] {
    Opened opened;
    {
      std::lock_guard lock(openMutex());
      if (latest->load() != generation) return;  // overtaken before it started
      opened.player = media::Player::open(url);
      if (opened.player) {
        opened.info = MU::getVideoInfo(url);
        if (latest->load() == generation) {
          Vexlo::abortAnalysis();
          Vexlo::setVideoUrl(url);
          Vexlo::setSourceVideoUrl(url);
        }
      } else {
        opened.failure = openFailure(url, existedWhenAsked);
      }
    }
    auto carried = std::make_shared<Opened>(std::move(opened));
    XMain::execute(true, [self, generation, url, carried]() mutable {
      if (self) {
        self->finishOpen(generation, url, std::move(*carried));
      } else if (carried->player) {
        // The pane is gone: let the player's threads end off the GUI thread.
        Queue::execute(false, [player = std::move(carried->player)]() mutable { player.reset(); });
      }
    });
  });
}

void Vexlo_VideoCanvasVC::finishOpen(std::uint64_t generation, const std::filesystem::path& url,
                                     Opened opened) {
  if (generation != generation_->load()) {
    // Overtaken by a newer open: its own result decides what is shown.
    if (opened.player)
      Queue::execute(false, [player = std::move(opened.player)]() mutable { player.reset(); });
    return;
  }
  opening_ = false;
  Vexlo_ProgressVC::close();
  QXVideoCanvas* canvas = sharedVideoCanvas();
  QXTimeCodeVC* timecode = sharedTimeCodeVC();
  if (!opened.player || !canvas || !timecode) {
    // The movie shown before (if any) stays as it was.
    playerUrl_ = canvas && canvas->player() ? std::optional(canvas->player()->url()) : std::nullopt;
    if (!playerUrl_) drgDragArea_->show();
    steps_.push_back("failed");
    ih_alertOk("Error", "Error 02: " + (opened.failure.empty() ? openFailure(url, false) : opened.failure));
    emit openFailed(QString::fromStdString(url.string()));
    return;
  }
  const VideoInfo info = opened.info.value_or(VideoInfo{});
  rotation_ = opened.player->rotation();
  steps_.push_back("player");
  canvas->setPlayer(opened.player, info.startTime);
  steps_.push_back("timecode");
  timecode->setPlayer(canvas->player());
  timecode->setStartTime(info.startTime);
  timecode->setDropFrame(info.startTimecode.find(';') != std::string::npos);
  steps_.push_back("session");  // set on the worker, before this step could run
  if (Vexlo_TimelineVC* timeline = sharedTimelineVC()) {
    steps_.push_back("timeline");
    timeline->loadMovie(url);
  }
  // A new editor over the picture; the one of the movie before goes with it.
  delete viwDrawRect_;
  viwDrawRect_ = new QXDrawRect(this, kEditorColor);
  viwDrawRect_->setGeometry(viwCanvas_->geometry());
  viwDrawRect_->setRatio(canvas->displayRatio());
  viwDrawRect_->onDrag = [this] { publishRect(); };
  viwDrawRect_->onClear = [] { Vexlo::setAnalysisRect(std::nullopt); };
  viwDrawRect_->show();
  viwDrawRect_->raise();
  steps_.push_back("editor");
  if (mustAbort_) mustAbort_ = false;
  emit videoOpened(QString::fromStdString(url.string()));
}

void Vexlo_VideoCanvasVC::publishRect() {
  if (!viwDrawRect_) return;
  // The editor works on the picture as shown; the analysis reads the stored picture.
  // A drag with nothing of the picture inside leaves the whole picture.
  const std::optional<QXRect> selection = viwDrawRect_->analysisSelection();
  Vexlo::setAnalysisRect(selection ? std::optional<QXRect>(PictureGeometry::displayToStored(*selection, rotation_))
                                   : std::nullopt);
}

void Vexlo_VideoCanvasVC::closeVideo() {
  const std::uint64_t generation = ++*generation_;  // an open in flight is dropped
  opening_ = false;
  viwCanvas_->removePlayer();
  if (viwDrawRect_) {
    delete viwDrawRect_;
    viwDrawRect_ = nullptr;
  }
  if (QXTimeCodeVC* timecode = sharedTimeCodeVC()) timecode->setPlayer(nullptr);
  if (Vexlo_TimelineVC* timeline = sharedTimelineVC()) timeline->loadMovie(std::nullopt);
  playerUrl_.reset();
  // The session forgets the movie too, so that nothing acts on a video no longer shown.
  Queue::execute(true, [generation, latest = generation_] {
    std::lock_guard lock(openMutex());
    if (latest->load() != generation) return;  // a movie opened since
    Vexlo::abortAnalysis();
    Vexlo::setVideoUrl(std::nullopt);
    Vexlo::setSourceVideoUrl(std::nullopt);
  });
  drgDragArea_->show();
  drgDragArea_->raise();
  emit videoClosed();
}

void Vexlo_VideoCanvasVC::layoutChildren() {
  viwCanvas_->setGeometry(rect());
  drgDragArea_->setGeometry(rect());
  if (viwDrawRect_) viwDrawRect_->setGeometry(viwCanvas_->geometry());
}

void Vexlo_VideoCanvasVC::resizeEvent(QResizeEvent*) { layoutChildren(); }

void Vexlo_VideoCanvasVC::dragEnterEvent(QDragEnterEvent* event) {
  // Another movie may be dropped on the picture too, not only on the empty pane.
  if (drgDragArea_->acceptedPaths(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
}

void Vexlo_VideoCanvasVC::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = drgDragArea_->acceptedPaths(event->mimeData());
  if (paths.empty()) return event->ignore();
  event->acceptProposedAction();
  openDroppedFiles(paths);
}
