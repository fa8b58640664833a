#include "controllers/Vexlo_PrefsContainerVC.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "controllers/MainWindowRef.h"
#include "controllers/VXPrefs_AnalysisVC.h"
#include "controllers/VXPrefs_ExportVC.h"
#include "controllers/VXPrefs_PostAnalysisVC.h"

namespace {
QPointer<Vexlo_PrefsContainerVC> gCurrent;
}

Vexlo_PrefsContainerVC* Vexlo_PrefsContainerVC::current() { return gCurrent.data(); }

Vexlo_PrefsContainerVC::Vexlo_PrefsContainerVC(QWidget* parent) : QDialog(parent) {
  setObjectName("Vexlo_PrefsContainerVC");
  setWindowTitle(QStringLiteral("Settings"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(12);
  analysis_ = new VXPrefs_AnalysisVC(this);
  postAnalysis_ = new VXPrefs_PostAnalysisVC(this);
  export_ = new VXPrefs_ExportVC(this);
  layout->addWidget(analysis_);
  layout->addWidget(postAnalysis_);
  layout->addWidget(export_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("Every change is already saved"));
  connect(buttons, &QDialogButtonBox::accepted, this, &Vexlo_PrefsContainerVC::btnOkPressed);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // no resizing, as a sheet
}

void Vexlo_PrefsContainerVC::show() {
  if (gCurrent) {
    gCurrent->raise();
    return;
  }
  auto* sheet = new Vexlo_PrefsContainerVC(mainWindowWidget());
  gCurrent = sheet;
  sheet->open();
}

void Vexlo_PrefsContainerVC::btnOkPressed() {
  accept();
  if (QWidget* window = mainWindowWidget()) window->activateWindow();
}
