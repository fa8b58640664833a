#include "controllers/Vexlo_DifferenceBarsVC.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/QXMovieAnalysis.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "controllers/CutListRebuilder.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_LiveThresholdSelectorVC.h"
#include "controllers/Vexlo_ProgressVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/kit/Text.h"
#include "platform/kit/UIServices.h"
#include "platform/media/MU.h"
#include "views/QXDatagramView.h"
#include "views/QXHistogramBarView.h"
#include "views/QXThresholdView.h"
#include "views/QXVideoCanvas.h"
#include "views/Theme.h"

namespace {

QPointer<Vexlo_DifferenceBarsVC> gShared;

constexpr const char* kEmpty = "-";

QLabel* makeLabel(QWidget* parent, const QString& tip) {
  auto* label = new QLabel(parent);
  label->setToolTip(tip);
  label->setFont(Theme::timecodeFont(10));
  return label;
}

}  // namespace

Vexlo_DifferenceBarsVC* sharedDifferenceBarsVC() { return gShared.data(); }

Vexlo_DifferenceBarsVC::Vexlo_DifferenceBarsVC(QWidget* parent)
    : QWidget(parent), liveTag_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
  setObjectName("Vexlo_DifferenceBarsVC");
  setMinimumHeight(170);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_StyledBackground);
  setProperty("role", "pane");

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(14);

  // The graph with the band over it and the play-head bar on top.
  graphHost_ = new QWidget(this);
  graphHost_->setMinimumWidth(200);
  viwHistogram_ = new QXDatagramView(graphHost_);
  viwHistogram_->setToolTip(QStringLiteral("Difference of each frame to the one before; cuts in amber. "
                                           "Click a bar to go to its frame."));
  QColor band = Theme::accent();
  band.setAlpha(127);
  viwThreshold_ = new QXThresholdView(QXRect(0, 0, 0, 0), 0.0f, 1.0f, 0.0f, band, graphHost_);
  viwPlayHeadBar_ = new QXHistogramBarView(QXRect(0, 0, 0, 0), QColor::fromRgbF(1, 0, 0, 0.5), graphHost_);
  lblHint_ = new QLabel(graphHost_);
  lblHint_->setAlignment(Qt::AlignCenter);
  lblHint_->setProperty("role", "secondary");
  layout->addWidget(graphHost_, 1);

  auto* side = new QVBoxLayout;
  side->setSpacing(4);
  lblFramesN_ = makeLabel(this, QStringLiteral("Frames analysed"));
  lblAvgDifference_ = makeLabel(this, QStringLiteral("Mean difference of a frame to the one before"));
  lblThreshold_ = makeLabel(this, QStringLiteral("The cut threshold, in per cent of the mean difference"));
  lblCutsN_ = makeLabel(this, QStringLiteral("Cuts in force"));
  for (QLabel* l : {lblFramesN_, lblAvgDifference_, lblThreshold_, lblCutsN_}) side->addWidget(l);
  liveThreshold_ = new Vexlo_LiveThresholdSelectorVC(this);
  side->addWidget(liveThreshold_);
  side->addStretch(1);
  auto* buttons = new QHBoxLayout;
  btnAnalyze_ = new QPushButton(QStringLiteral("Analyze"), this);
  btnAnalyze_->setToolTip(QStringLiteral("Find the cuts of the video (Ctrl+R)"));
  btnAnalyze_->setDefault(true);
  btnCutList_ = new QPushButton(QStringLiteral("Cut List"), this);
  btnCutList_->setToolTip(QStringLiteral("Review every candidate and force it in or out (Ctrl+L)"));
  for (QPushButton* b : {btnAnalyze_, btnCutList_}) {
    b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(b);
  }
  side->addLayout(buttons);
  auto* sideHost = new QWidget(this);
  sideHost->setLayout(side);
  sideHost->setFixedWidth(260);
  layout->addWidget(sideHost);

  connect(btnAnalyze_, &QPushButton::clicked, this, &Vexlo_DifferenceBarsVC::btnAnalyzePressed);
  connect(btnCutList_, &QPushButton::clicked, this, &Vexlo_DifferenceBarsVC::btnCutListPressed);
  connect(&CutListRebuilder::instance(), &CutListRebuilder::rebuilt, this,
          &Vexlo_DifferenceBarsVC::onCutsRebuilt);

  // The graph's and the list's reactions to the live threshold and to forced cuts.
  QPointer<Vexlo_DifferenceBarsVC> self(this);
  auto onMain = [self](void (Vexlo_DifferenceBarsVC::*op)()) {
    return [self, op] {
      XMain::execute(true, [self, op] {
        if (self) (self.data()->*op)();
      });
    };
  };
  observers_.push_back(Notify::observe(Vexlo_LiveThresholdSelectorVC::thresholdChangedKeyword,
                                       onMain(&Vexlo_DifferenceBarsVC::refreshThreshold)));
  observers_.push_back(Notify::observe(Vexlo_CutListVC::cutChangedKeyword,
                                       onMain(&Vexlo_DifferenceBarsVC::onCutChanged)));

  // The play-head bar stands on the bar of the frame shown.
  follow_ = new QTimer(this);
  follow_->setInterval(40);
  connect(follow_, &QTimer::timeout, this, &Vexlo_DifferenceBarsVC::followPlayer);
  follow_->start();

  gShared = this;
  clearLabels();
  setState(State::noVideo);
}

Vexlo_DifferenceBarsVC::~Vexlo_DifferenceBarsVC() {
  for (Notify::Token t : observers_) Notify::removeObserver(t);
}

// --- Labels

void Vexlo_DifferenceBarsVC::showFrames(std::optional<long long> n) {
  lblFramesN_->setText(QStringLiteral("Frames: ") + (n ? QString::number(*n) : QString(kEmpty)));
}

void Vexlo_DifferenceBarsVC::showAvgDifference(std::optional<float> v) {
  lblAvgDifference_->setText(QStringLiteral("Avg. Difference: ") +
                             (v ? QString::fromStdString(strUt_doubleToString(double(*v), 1)) : QString(kEmpty)));
}

void Vexlo_DifferenceBarsVC::showThreshold(std::optional<float> v) {
  lblThreshold_->setText(QStringLiteral("Threshold: ") +
                         (v ? QString::fromStdString(strUt_getPercentageString(double(*v), 0)) : QString(kEmpty)));
}

void Vexlo_DifferenceBarsVC::showCuts(std::optional<int> n) {
  lblCutsN_->setText(QStringLiteral("Cuts: ") + (n ? QString::number(*n) : QString(kEmpty)));
}

void Vexlo_DifferenceBarsVC::clearLabels() {
  showFrames(std::nullopt);
  showAvgDifference(std::nullopt);
  showThreshold(std::nullopt);
  showCuts(std::nullopt);
}

void Vexlo_DifferenceBarsVC::updateLabels() {
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  showFrames(analysis ? std::optional<long long>(analysis->frameN) : std::nullopt);
  // The store's blend: a measure whose mean is zero drops out instead of giving NaN.
  showAvgDifference(analysis && analysis->deltaframes
                        ? std::optional<float>(analysis->deltaframes->getAverageDifference())
                        : std::nullopt);
  showThreshold(Vexlo::threshold());
  showCuts(Vexlo::numberOfCuts());
}

// --- Analyze

void Vexlo_DifferenceBarsVC::btnAnalyzePressed() {
  if (state_ == State::analysing) return;
  const std::optional<std::filesystem::path> url = Vexlo::videoUrl();
  if (!url) return;
  // Asking the codec reads the file: a worker does it, the prompt comes back here.
  btnAnalyze_->setEnabled(false);
  QPointer<Vexlo_DifferenceBarsVC> self(this);
  Queue::execute(true, [self, url = *url] {
    const bool avc = MU::isAVC(url);
    XMain::execute(true, [self, avc, url] {
      if (!self) return;
      self->btnAnalyze_->setEnabled(true);
      if (Vexlo::videoUrl() != url) return;  // another video was opened meanwhile
      if (avc && ih_alert2Buttons("Warning", h264Prompt, "Yes, convert it", "Continue without conversion") == 1) {
        self->transcodeThenAnalyse(url.string());
        return;
      }
      self->startAnalysis();
    });
  });
}

void Vexlo_DifferenceBarsVC::transcodeThenAnalyse(const std::string& source) {
  const std::filesystem::path src(source);
  std::filesystem::path dst = src;
  dst.replace_extension("mov");
  // Never over a file: the source itself when it is a .mov, or any file already there.
  std::error_code ec;
  if (std::filesystem::exists(dst, ec)) dst = FUName::addSuffix(dst, "", true);
  Vexlo_ProgressVC::show("");
  Vexlo_ProgressVC::update(0, "Encoding Video to ProRes 422");
  setState(State::analysing);
  const std::uint64_t tag = ++runTag_;
  liveTag_->store(tag);
  QPointer<Vexlo_DifferenceBarsVC> self(this);
  MU::convertToProRes422(src, dst, [self, src, dst, tag](bool ok, const std::string& why) {
    if (ok) {
      Vexlo::setSourceVideoUrl(src);
      Vexlo::setVideoUrl(dst);
    }
    XMain::execute(true, [self, ok, why, src, dst, tag] {
      Vexlo_ProgressVC::close();
      if (!self || self->runTag_ != tag) return;
      if (!ok) {
        self->setState(State::videoOpen);
        ih_alertOk("Warning", "Vexlo could not convert \u201c" + fu_getFileNameFromURL(src) +
                                  "\u201d to ProRes 422" + (why.empty() ? "" : " (" + why + ")") +
                                  ", so it did not analyze it. Try again without conversion.");
        return;
      }
      XMain::execute(0.5, [self, tag] {
        if (self && self->runTag_ == tag) self->startAnalysis();
      });
    });
  });
}

void Vexlo_DifferenceBarsVC::startAnalysis() {
  setState(State::analysing);
  const std::uint64_t tag = ++runTag_;
  liveTag_->store(tag);
  QPointer<Vexlo_DifferenceBarsVC> self(this);
  Vexlo_ProgressVC::show("", [self] {
    if (self) self->abortRun();
  });
  // The session reads the settings and the file: its start runs on a worker too.
  auto live = liveTag_;
  Queue::execute(false, [self, tag, live, progress = static_cast<QXProgress*>(this)] {
    const bool started = Vexlo::startAnalysis(progress, [self, tag, live] {
      if (live->load() != tag) return;  // aborted or replaced: nothing of it is shown
      XMain::execute(true, [self, tag] {
        if (self) self->finishRun(tag);
      });
    });
    if (!started) {
      XMain::execute(true, [self, tag] {
        if (!self || self->runTag_ != tag) return;
        Vexlo_ProgressVC::close();
        self->setState(self->videoOpen_ ? State::videoOpen : State::noVideo);
        self->refreshFromSession();
      });
    }
  });
}

void Vexlo_DifferenceBarsVC::progress(double fraction, const std::string& text) {
  // Reports of an aborted run find a new tag (or none) and are dropped.
  if (state_ != State::analysing) return;
  Vexlo_ProgressVC::update(fraction, text);
}

void Vexlo_DifferenceBarsVC::abortRun() {
  ++runTag_;
  liveTag_->store(runTag_);
  Vexlo::abortAnalysis();
  // The aborted run changed nothing: results shown before it come back whole.
  setState(videoOpen_ ? State::videoOpen : State::noVideo);
  refreshFromSession();
}

void Vexlo_DifferenceBarsVC::finishRun(std::uint64_t tag) {
  if (tag != runTag_) return;
  Vexlo_ProgressVC::close();
  if (const std::optional<std::string> failure = Vexlo::analysisFailure()) {
    setState(State::videoOpen);
    refreshFromSession();  // a failed run leaves the results before it
    const std::optional<std::filesystem::path> url = Vexlo::videoUrl();
    ih_alertOk("Warning", "Vexlo could not analyze \u201c" + (url ? fu_getFileNameFromURL(*url) : std::string()) +
                              "\u201d: " + *failure + ".");
    emit analysisFinished(false);
    return;
  }
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  if (!analysis || !analysis->deltaframes) {
    setState(State::videoOpen);
    refreshFromSession();
    emit analysisFinished(false);
    return;
  }
  showResults(analysis->deltaframes);
  Vexlo_CutListVC::showCutList();
  emit analysisFinished(true);
}

void Vexlo_DifferenceBarsVC::showResults(std::shared_ptr<QXMovieAnalysisDeltaframe> deltaframes) {
  shownDeltaframes_ = std::move(deltaframes);
  videoOpen_ = true;
  setState(State::analysed);
  showAnalysisResults();
  refreshFromSession();
}

void Vexlo_DifferenceBarsVC::refreshFromSession() {
  // Results count while the session still holds them for the open video: the session
  // forgets a closed video on a worker, so the pane's own record of what it shows decides.
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysed() ? Vexlo::analysis() : nullptr;
  if (shownDeltaframes_ && (!videoOpen_ || !analysis || analysis->deltaframes != shownDeltaframes_)) {
    shownDeltaframes_.reset();
    viwHistogram_->clear();
    viwHistogram_->setGreyIndex({});
  }
  if (!shownDeltaframes_) {
    viwPlayHeadBar_->hide();
    viwThreshold_->hide();  // back with the next results
  }
  if (state_ != State::analysing)
    setState(shownDeltaframes_ ? State::analysed : videoOpen_ ? State::videoOpen : State::noVideo);
  if (shownDeltaframes_) {
    refreshCutMarkers();  // and the labels
  } else {
    showFrames(std::nullopt);
    showAvgDifference(std::nullopt);
    showCuts(std::nullopt);
    // The live threshold is kept for the next video: label and slider show it.
    showThreshold(Vexlo::threshold());
  }
  liveThreshold_->refresh();
  Notify::notify(resultsChangedKeyword);
}

void Vexlo_DifferenceBarsVC::btnCutListPressed() {
  if (Vexlo_CutListVC::cutListLoaded() || state_ == State::analysed) Vexlo_CutListVC::showCutList();
}

// --- Results

std::optional<int> Vexlo_DifferenceBarsVC::barIndexForTime(double t) const {
  if (!shownDeltaframes_ || shownDeltaframes_->deltaframeList.empty()) return std::nullopt;
  // The graph draws one bar per sample, in order: the bar of a time is its sample's (the
  // last one at or before it), so a cut is marked on the bar of its own frame and a click
  // on that bar goes back to that frame. A share of the analysed span would be a bar off
  // wherever the samples do not start at time 0 or are not evenly spaced.
  const auto& list = shownDeltaframes_->deltaframeList;
  const auto after = std::upper_bound(list.begin(), list.end(), t + 1e-6,
                                      [](double v, const QXDeltaFrame& d) { return v < d.time; });
  return after == list.begin() ? 0 : int(after - list.begin()) - 1;
}

void Vexlo_DifferenceBarsVC::showAnalysisResults() {
  if (!shownDeltaframes_) return;
  shownDeltaframes_->printStrongDeltaframes();
  refreshCutMarkers();
  viwHistogram_->setData(shownDeltaframes_->getDifferences());
  refreshCutMarkers();
  viwPlayHeadBar_->show();
  viwPlayHeadBar_->raise();
  viwThreshold_->show();
  lblHint_->hide();
  refreshThreshold();
}

void Vexlo_DifferenceBarsVC::refreshCutMarkers() {
  std::vector<int> inForce, forcedOut;
  if (shownDeltaframes_) {
    for (const VexloCutRef& cut : Vexlo::cuts()) {
      const std::optional<int> index = barIndexForTime(cut->time);
      if (!index) continue;
      (cut->inForce() ? inForce : forcedOut).push_back(*index);
    }
  }
  viwHistogram_->setEvidIndex(inForce);
  viwHistogram_->setGreyIndex(forcedOut);
  updateLabels();
}

void Vexlo_DifferenceBarsVC::refreshThreshold() {
  updateLabels();
  if (!shownDeltaframes_) return;
  const std::vector<float> values = shownDeltaframes_->getDifferences();
  if (values.empty()) return;
  viwThreshold_->setRangeMax(*std::max_element(values.begin(), values.end()));
  viwThreshold_->setThreshold(Vexlo::threshold());
  CutListRebuilder::instance().request();
}

void Vexlo_DifferenceBarsVC::onCutChanged() { refreshFromSession(); }

void Vexlo_DifferenceBarsVC::onCutsRebuilt() { refreshFromSession(); }

void Vexlo_DifferenceBarsVC::positionPlayHeadBar(int index) {
  const std::optional<QXRect> r = viwHistogram_->barRect(index);
  if (!r) return;
  // A line the full height of the graph, where the bar of the frame lies: easier to find
  // than a bar as tall as the frame's value. The graph fills its host, whose origin is
  // the graph's.
  viwPlayHeadBar_->setFrame(QXRect(r->minX(), 0, std::max(2.0, r->width()), viwHistogram_->height()));
}

void Vexlo_DifferenceBarsVC::followPlayer() {
  if (state_ != State::analysed || !shownDeltaframes_) return;
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas || !canvas->player()) return;
  if (const std::optional<int> index = barIndexForTime(canvas->currentFrameTime())) positionPlayHeadBar(*index);
}

void Vexlo_DifferenceBarsVC::showPointerTime(double mediaSeconds) {
  if (state_ != State::analysed) return;
  if (const std::optional<int> index = barIndexForTime(mediaSeconds)) positionPlayHeadBar(*index);
}

void Vexlo_DifferenceBarsVC::mousePressEvent(QMouseEvent* event) {
  // A click on a bar moves the player to that frame.
  if (state_ != State::analysed || !shownDeltaframes_ || event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  const QPoint p = viwHistogram_->mapFrom(this, event->position().toPoint());
  if (!viwHistogram_->rect().contains(p)) return QWidget::mousePressEvent(event);
  const int index = viwHistogram_->getIndex(viwHistogram_->geometry().x() + double(p.x()));
  const auto& list = shownDeltaframes_->deltaframeList;
  if (index < 0 || index >= int(list.size())) return;
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) {
    canvas->pause();
    canvas->goToFrameOfTime(list[std::size_t(index)].time);
  }
}

void Vexlo_DifferenceBarsVC::reset(bool videoOpen) {
  ++runTag_;
  liveTag_->store(runTag_);
  if (state_ == State::analysing) Vexlo_ProgressVC::close();
  videoOpen_ = videoOpen;
  shownDeltaframes_.reset();
  viwHistogram_->clear();
  viwHistogram_->setGreyIndex({});
  Vexlo_CutListVC::closeCutList();
  setState(videoOpen ? State::videoOpen : State::noVideo);
  refreshFromSession();
}

void Vexlo_DifferenceBarsVC::setState(State state) {
  state_ = state;
  btnAnalyze_->setVisible(state == State::noVideo || state == State::videoOpen);
  btnAnalyze_->setEnabled(state == State::videoOpen);
  btnCutList_->setVisible(state == State::analysed || Vexlo_CutListVC::cutListLoaded());
  btnCutList_->setEnabled(state == State::analysed);
  switch (state) {
    case State::noVideo:
      lblHint_->setText(QStringLiteral("Open a video to find its cuts."));
      break;
    case State::videoOpen:
      lblHint_->setText(QStringLiteral("Press Analyze (Ctrl+R) to find the cuts."));
      break;
    case State::analysing:
      lblHint_->setText(QStringLiteral("Analyzing…"));
      break;
    case State::analysed:
      break;
  }
  lblHint_->setVisible(state != State::analysed);
}

void Vexlo_DifferenceBarsVC::placeOverlays() {
  const QRect r = graphHost_->rect();
  viwHistogram_->setGeometry(r);
  viwThreshold_->setGeometry(r);
  lblHint_->setGeometry(r);
  followPlayer();
}

void Vexlo_DifferenceBarsVC::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QTimer::singleShot(0, this, &Vexlo_DifferenceBarsVC::placeOverlays);
}
