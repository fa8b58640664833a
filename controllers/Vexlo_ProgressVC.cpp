#include "controllers/Vexlo_ProgressVC.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/QXMovieAnalysis.h"
#include "controllers/MainWindowRef.h"
#include "controllers/ProgressTexts.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"

namespace {
QPointer<Vexlo_ProgressVC> gProgressVC;  // the sheet shown last; GUI thread only
}

Vexlo_ProgressVC* Vexlo_ProgressVC::current() { return gProgressVC.data(); }

Vexlo_ProgressVC::Vexlo_ProgressVC(QWidget* parent, const std::string& status,
                                   AbortCallback abortCallback)
    : QDialog(parent), statusString_(status), abortCallback_(std::move(abortCallback)) {
  setObjectName("Vexlo_ProgressVC");
  setWindowTitle(QStringLiteral("Vexlo"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  lblStatus_ = new QLabel(QString::fromStdString(statusString_), this);
  lblStatus_->setWordWrap(true);
  imgProgress_ = new QProgressBar(this);
  // Busy until the first report: loading a video has no fraction to show.
  imgProgress_->setRange(0, 0);
  imgProgress_->setTextVisible(false);
  imgProgress_->setMaximumHeight(8);
  auto* row = new QHBoxLayout;
  lblPercentage_ = new QLabel(QString(), this);
  lblEta_ = new QLabel(QString(), this);
  lblEta_->setProperty("role", "secondary");
  btnAbort_ = new QPushButton(QStringLiteral("Abort"), this);
  btnAbort_->setToolTip(QStringLiteral("Stop this operation; nothing is kept"));
  row->addWidget(lblPercentage_);
  row->addSpacing(12);
  row->addWidget(lblEta_, 1);
  row->addWidget(btnAbort_);
  layout->addWidget(lblStatus_);
  layout->addWidget(imgProgress_);
  layout->addLayout(row);
  if (!abortCallback_) btnAbort_->hide();
  connect(btnAbort_, &QPushButton::clicked, this, &Vexlo_ProgressVC::btnAbortPressed);
}

void Vexlo_ProgressVC::show(const std::string& status, AbortCallback abortCallback) {
  // A sheet still open (its delayed close not yet due) gives way to the new one.
  if (Vexlo_ProgressVC* old = gProgressVC.data()) old->done(QDialog::Accepted);
  auto* sheet = new Vexlo_ProgressVC(mainWindowWidget(), status, std::move(abortCallback));
  gProgressVC = sheet;
  sheet->open();
}

void Vexlo_ProgressVC::update(double progress, const std::string& status) {
  XMain::execute(true, [progress, status] {
    if (Vexlo_ProgressVC* sheet = gProgressVC.data()) sheet->apply(progress, status);
  });
}

void Vexlo_ProgressVC::apply(double progress, const std::string& status) {
  double frames = 0, fps = 0;
  if (std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis()) {
    frames = double(analysis->endFrame() - analysis->startFrame());
    fps = analysis->fps;
  }
  const ProgressTexts texts =
      progressTexts(progress, frames, fps, eta_.elapsedSeconds(), eta_.text(progress));
  lblStatus_->setText(QString::fromStdString(status));
  lblPercentage_->setText(QString::fromStdString(texts.percentage));
  lblEta_->setText(QString::fromStdString(texts.eta));
  if (imgProgress_->maximum() == 0) imgProgress_->setRange(0, 1000);
  if (std::isfinite(progress)) imgProgress_->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
}

void Vexlo_ProgressVC::close() {
  QPointer<Vexlo_ProgressVC> sheet = gProgressVC;
  XMain::execute(0.5, [sheet] {
    if (!sheet) return;
    if (gProgressVC == sheet) gProgressVC = nullptr;
    sheet->done(QDialog::Accepted);
    // The keys go back to the window (without a window manager nobody else hands them).
    if (QWidget* window = mainWindowWidget(); window && !gProgressVC) window->activateWindow();
  });
}

void Vexlo_ProgressVC::btnAbortPressed() {
  AbortCallback callback = abortCallback_;
  if (callback) callback();
  close();
}

void Vexlo_ProgressVC::reject() {
  if (abortCallback_) btnAbortPressed();
}
