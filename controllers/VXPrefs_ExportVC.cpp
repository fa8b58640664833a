#include "controllers/VXPrefs_ExportVC.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>

#include "controllers/PrefsControls.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "cuts/VexloPrefs.h"

VXPrefs_ExportVC::VXPrefs_ExportVC(QWidget* parent) : QGroupBox(QStringLiteral("Export"), parent) {
  const VexloPrefs prefs = Vexlo::prefs();
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(12);
  radExportMarkers_ = new QRadioButton(QStringLiteral("Markers on the whole clip"), this);
  radExportTimeline_ = new QRadioButton(QStringLiteral("A timeline cut into shots"), this);
  auto* kind = new QButtonGroup(this);
  kind->addButton(radExportMarkers_, 0);
  kind->addButton(radExportTimeline_, 1);
  (prefs.export_.export_ == VexloPrefs::Export::Kind::markers ? radExportMarkers_ : radExportTimeline_)
      ->setChecked(true);
  auto* kindRow = new QWidget(this);
  auto* kindLayout = new QHBoxLayout(kindRow);
  kindLayout->setContentsMargins(0, 0, 0, 0);
  kindLayout->addWidget(radExportMarkers_);
  kindLayout->addWidget(radExportTimeline_);
  kindLayout->addStretch(1);
  PrefsControls::addRow(grid, QStringLiteral("Export"), kindRow);
  connect(kind, &QButtonGroup::idClicked, this, &VXPrefs_ExportVC::radExportPressed);
  cmbFormat_ = new QComboBox(this);
  for (auto f : {VexloPrefs::Export::Format::fcpxml, VexloPrefs::Export::Format::otio,
                 VexloPrefs::Export::Format::edl, VexloPrefs::Export::Format::csv})
    cmbFormat_->addItem(QString::fromLatin1(VexloExport::formatTitle(f)), int(rawValue(f)));
  cmbFormat_->setCurrentIndex(cmbFormat_->findData(int(rawValue(prefs.export_.format))));
  PrefsControls::addRow(grid, QStringLiteral("Format"), cmbFormat_, nullptr,
                        QStringLiteral("FCPXML for Final Cut Pro and Resolve, OTIO for Resolve and Kdenlive, "
                                       "CMX 3600 EDL for Premiere and Avid, CSV for scripts"));
  connect(cmbFormat_, &QComboBox::currentIndexChanged, this,
          [this](int index) { cmbFormatChanged(cmbFormat_->itemData(index).toInt()); });
  cmbTransitions_ = new QComboBox(this);
  cmbTransitions_->addItem(QStringLiteral("as markers"), 0);
  cmbTransitions_->addItem(QStringLiteral("as transitions"), 1);
  cmbTransitions_->setCurrentIndex(
      cmbTransitions_->findData(int(rawValue(prefs.export_.transitionsInTimelines))));
  PrefsControls::addRow(grid, QStringLiteral("Transitions in timelines"), cmbTransitions_, nullptr,
                        QStringLiteral("A marker over each dissolve or fade, or the format's own "
                                       "transition (which blends the already blended video again)"));
  connect(cmbTransitions_, &QComboBox::currentIndexChanged, this,
          [this](int index) { cmbTransitionsChanged(cmbTransitions_->itemData(index).toInt()); });
  chkOpenImmediately_ = new QCheckBox(QStringLiteral("Open the exported file in its application"), this);
  chkOpenImmediately_->setChecked(prefs.export_.openImmediatelyInFCPX);
  PrefsControls::addRow(grid, QStringLiteral("Afterwards"), chkOpenImmediately_);
  connect(chkOpenImmediately_, &QCheckBox::toggled, this, &VXPrefs_ExportVC::chkOpenImmediatelyPressed);
}

void VXPrefs_ExportVC::radExportPressed(int tag) {
  Vexlo::updatePrefs([tag](VexloPrefs& p) {
    p.export_.export_ = exportKindFromRawValue(tag).value_or(VexloPrefs::Export::Kind::markers);
  }).save();
}

void VXPrefs_ExportVC::cmbFormatChanged(int raw) {
  Vexlo::updatePrefs([raw](VexloPrefs& p) {
    p.export_.format = exportFormatFromRawValue(raw).value_or(VexloPrefs::Export::Format::fcpxml);
  }).save();
}

void VXPrefs_ExportVC::chkOpenImmediatelyPressed(bool on) {
  Vexlo::updatePrefs([on](VexloPrefs& p) { p.export_.openImmediatelyInFCPX = on; }).save();
}

void VXPrefs_ExportVC::cmbTransitionsChanged(int raw) {
  Vexlo::updatePrefs([raw](VexloPrefs& p) {
    p.export_.transitionsInTimelines =
        transitionsAsFromRawValue(raw).value_or(VexloPrefs::Export::TransitionsAs::markers);
  }).save();
}
