#include "controllers/VXPrefs_PostAnalysisVC.h"

#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include "controllers/PrefsControls.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloPrefs.h"

VXPrefs_PostAnalysisVC::VXPrefs_PostAnalysisVC(QWidget* parent)
    : QGroupBox(QStringLiteral("After the analysis"), parent) {
  const VexloPrefs prefs = Vexlo::prefs();
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(12);
  QLabel* label = nullptr;
  sldThreshold_ = PrefsControls::slider(
      this, 0, 1000, int(std::lround(double(prefs.postAnalysis.threshold) * 100.0)), &label,
      [](int v) { return QString::number(v) + QStringLiteral("%"); },
      [this](int v) { sldThresholdChanged(v); });
  PrefsControls::addRow(grid, QStringLiteral("Default threshold"), sldThreshold_, label,
                        QStringLiteral("The cut threshold each new video starts from, in per cent of the "
                                       "mean difference"));
  auto* spikes = new QCheckBox(QStringLiteral("Keep only the strongest frame of a change, drop flashes"), this);
  spikes->setChecked(prefs.postAnalysis.filterSpikes);
  PrefsControls::addRow(grid, QStringLiteral("Spike filter"), spikes);
  connect(spikes, &QCheckBox::toggled, this, [](bool on) {
    Vexlo::updatePrefs([on](VexloPrefs& p) { p.postAnalysis.filterSpikes = on; }).save();
  });
}

void VXPrefs_PostAnalysisVC::sldThresholdChanged(double percent) {
  Vexlo::updatePrefs([percent](VexloPrefs& p) { p.postAnalysis.threshold = float(percent) / 100.0f; }).save();
}
