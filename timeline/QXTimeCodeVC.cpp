#include "timeline/QXTimeCodeVC.h"

#include <QPointer>

#include "views/Theme.h"
#include "platform/kit/Text.h"
#include "platform/media/Player.h"

namespace {
QPointer<QXTimeCodeVC> gShared;
}

QXTimeCodeVC* sharedTimeCodeVC() { return gShared.data(); }
void setSharedTimeCodeVC(QXTimeCodeVC* pane) { gShared = pane; }

QXTimeCodeVC::QXTimeCodeVC(QWidget* parent) : QLabel(QString::fromLatin1(kNoVideo), parent) {
  setFont(Theme::timecodeFont(15));
  setAlignment(Qt::AlignCenter);
  setToolTip(QStringLiteral("Position in the video's timecode"));
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough for HH:MM:SS;FF in the monospaced face, so the bar does not shift.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00")) + 16);
  idleTimer_.setInterval(10);
  connect(&idleTimer_, &QTimer::timeout, this, &QXTimeCodeVC::refresh);
}

QXTimeCodeVC::~QXTimeCodeVC() = default;

void QXTimeCodeVC::setPlayer(std::shared_ptr<media::Player> player) {
  player_ = std::move(player);
  if (!player_) {
    idleTimer_.stop();
    fps_ = 0;
    setText(QString::fromLatin1(kNoVideo));
    return;
  }
  fps_ = player_->frameRate();
  idleTimer_.start();
  refresh();
}

void QXTimeCodeVC::refresh() {
  if (!player_) return;
  // The frame's own time, not the clock's: the label names the frame shown.
  const QString text = QString::fromStdString(
      tc_getHHMMSSFF(player_->frameTime(player_->currentFrame()) + startTime_, fps_, dropFrame_));
  if (text != this->text()) setText(text);
}
