#include "controllers/Vexlo_CutListCell.h"

#include <cstdio>
#include <iostream>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "analysis/QXMovieAnalysis.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "controllers/ReviewDecisions.h"
#include "controllers/Vexlo_CutListVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Notify.h"
#include "platform/kit/Text.h"
#include "timeline/QXTimeCodeVC.h"
#include "views/Images.h"
#include "views/Theme.h"

namespace {

constexpr int kThumbWidth = 128, kThumbHeight = 72;

// A platform image as a pixmap the size of the thumbnail slot (a neutral tile without one).
QPixmap thumbnail(const std::optional<QXImage>& image) {
  QPixmap pixmap(kThumbWidth, kThumbHeight);
  pixmap.fill(QColor(0x2b, 0x2b, 0x2b));
  if (!image || image->isNull()) return pixmap;
  const std::vector<std::uint8_t> rgb = image->rgb();
  QImage view(rgb.data(), image->width(), image->height(), image->width() * 3, QImage::Format_RGB888);
  const QImage scaled = view.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&pixmap);
  painter.drawImage((kThumbWidth - scaled.width()) / 2, (kThumbHeight - scaled.height()) / 2, scaled);
  return pixmap;
}

}  // namespace

Vexlo_CutListCell::Vexlo_CutListCell(QWidget* parent) : QWidget(parent) {
  setObjectName("Vexlo_CutListCell");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(10);
  auto* texts = new QVBoxLayout;
  lblTimecode_ = new QLabel(this);
  lblTimecode_->setFont(Theme::timecodeFont(12));
  lblDelta_ = new QLabel(this);
  lblDelta_->setToolTip(QStringLiteral("Difference to the frame before"));
  lblDeltaPercentage_ = new QLabel(this);
  lblDeltaPercentage_->setToolTip(QStringLiteral("In per cent of the mean difference"));
  lblDelta_->setFont(Theme::timecodeFont(10));
  lblDeltaPercentage_->setFont(Theme::timecodeFont(10));
  texts->addWidget(lblTimecode_);
  texts->addWidget(lblDelta_);
  texts->addWidget(lblDeltaPercentage_);
  texts->addStretch(1);
  auto* textHost = new QWidget(this);
  textHost->setLayout(texts);
  textHost->setFixedWidth(130);
  layout->addWidget(textHost);
  imgPreviousFrame_ = new QLabel(this);
  imgCurrentFrame_ = new QLabel(this);
  imgPreviousFrame_->setToolTip(QStringLiteral("The last frame before the cut"));
  imgCurrentFrame_->setToolTip(QStringLiteral("The first frame after the cut"));
  for (QLabel* img : {imgPreviousFrame_, imgCurrentFrame_}) {
    img->setFixedSize(kThumbWidth, kThumbHeight);
    layout->addWidget(img);
  }
  layout->addStretch(1);
  const char* tips[3] = {"Follow the threshold (1)", "Always cut here (2)", "Never cut here (3)"};
  for (int tag = 0; tag < 3; ++tag) {
    auto* b = new QToolButton(this);
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setToolTip(QString::fromLatin1(tips[tag]));
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, tag] { btnBehaviorPressed(tag); });
    buttons_[tag] = b;
    layout->addWidget(b);
  }
}

void Vexlo_CutListCell::fill(const VexloCutRef& cut) {
  cutData_ = cut;
  if (!cut) return;
  std::cout << "fill (time: " << numText(cut->time) << ")" << std::endl;
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  const double fps = analysis ? analysis->fps : 0;
  const bool drop = sharedTimeCodeVC() && sharedTimeCodeVC()->dropFrame();
  lblTimecode_->setText(QString::fromStdString(tc_getHHMMSSFF(cut->time + cut->startTime, fps, drop)));
  if (analysis && analysis->deltaframes) {
    const QXMovieAnalysisDeltaframe& store = *analysis->deltaframes;
    // The store's blend: a measure whose mean is zero drops out instead of giving NaN.
    const float d = cut->getDifference(store.blend());
    const float avg = store.getAverageDifference();
    lblDelta_->setText(QString::fromStdString(strUt_doubleToString(double(d), 2)));
    lblDeltaPercentage_->setText(
        avg > 0 ? QString::fromStdString(strUt_getPercentageString(double(d / avg), 0)) : QStringLiteral("-"));
  }
  picturesShown_ = false;
  refreshPictures();
  updateBehaviorButtons();
}

void Vexlo_CutListCell::refreshPictures() {
  if (!cutData_ || picturesShown_) return;
  const std::optional<QXImage> previous = cutData_->previousFrameImage();
  const std::optional<QXImage> current = cutData_->currentFrameImage();
  imgPreviousFrame_->setPixmap(thumbnail(previous));
  imgCurrentFrame_->setPixmap(thumbnail(current));
  picturesShown_ = previous && current;
}

void Vexlo_CutListCell::updateBehaviorButtons() {
  if (!cutData_) return;
  const VexloCut::Behaviour current = cutData_->behaviour.load();
  const VexloCut::Behaviour order[3] = {VexloCut::Behaviour::threshold, VexloCut::Behaviour::forceCut,
                                        VexloCut::Behaviour::forceNotCut};
  for (int tag = 0; tag < 3; ++tag) {
    char name[32];
    std::snprintf(name, sizeof name, "Vexlo_CutBehavior_%05d", current == order[tag] ? tag + 3 : tag);
    if (images_[tag] != name) {
      images_[tag] = name;
      buttons_[tag]->setIcon(Images::icon(name));
    }
  }
  // A cut forced out reads grey; the others keep the text colour.
  const bool out = current == VexloCut::Behaviour::forceNotCut;
  const QString style = out ? QStringLiteral("color: #6e6e6e;") : QString();
  for (QLabel* l : {lblTimecode_, lblDelta_, lblDeltaPercentage_}) l->setStyleSheet(style);
}

void Vexlo_CutListCell::btnBehaviorPressed(int tag) {
  // A decision of the editor: an undoable step, kept by frame across rebuilds.
  const VexloCut::Behaviour order[3] = {VexloCut::Behaviour::threshold, VexloCut::Behaviour::forceCut,
                                        VexloCut::Behaviour::forceNotCut};
  if (cutData_ && tag >= 0 && tag < 3)
    ReviewDecisions::instance().setBehaviour(cutData_, order[tag]);
  else
    Notify::notify(Vexlo_CutListVC::cutChangedKeyword);
  updateBehaviorButtons();
}

std::string Vexlo_CutListCell::behaviourImage(int tag) const { return tag >= 0 && tag < 3 ? images_[tag] : ""; }
