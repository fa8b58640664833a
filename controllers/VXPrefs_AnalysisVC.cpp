#include "controllers/VXPrefs_AnalysisVC.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "controllers/PrefsControls.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloPrefs.h"

namespace {

using Analysis = VexloPrefs::Analysis;

// Applies a change to the live settings and saves the whole record.
void change(const std::function<void(VexloPrefs&)>& f) { Vexlo::updatePrefs(f).save(); }

QString framesText(Analysis::FirstPassEvery step) {
  return QString::number(frames(step));
}

}  // namespace

VXPrefs_AnalysisVC::VXPrefs_AnalysisVC(QWidget* parent) : QGroupBox(QStringLiteral("Analysis"), parent) {
  const VexloPrefs prefs = Vexlo::prefs();
  const Analysis& a = prefs.analysis;
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(12);

  radDetailed_ = new QRadioButton(QStringLiteral("Detailed"), this);
  radFaster_ = new QRadioButton(QStringLiteral("Faster"), this);
  auto* method = new QButtonGroup(this);
  method->addButton(radDetailed_, 0);
  method->addButton(radFaster_, 1);
  (a.analysis == Analysis::Method::detailed ? radDetailed_ : radFaster_)->setChecked(true);
  auto* methodRow = new QWidget(this);
  auto* methodLayout = new QHBoxLayout(methodRow);
  methodLayout->setContentsMargins(0, 0, 0, 0);
  methodLayout->addWidget(radDetailed_);
  methodLayout->addWidget(radFaster_);
  methodLayout->addStretch(1);
  PrefsControls::addRow(grid, QStringLiteral("Method"), methodRow, nullptr,
                        QStringLiteral("Detailed measures every frame; Faster measures every Nth frame "
                                       "and refines only where the picture changed"));
  connect(method, &QButtonGroup::idClicked, this, &VXPrefs_AnalysisVC::radAnalysisPressed);

  sldFirstPassEvery_ = PrefsControls::slider(
      this, 0, 8, int(rawValue(a.firstPassEvery) <= 8 ? rawValue(a.firstPassEvery) : 2), &lblFirstPassEvery_,
      [](int p) {
        return framesText(firstPassEveryFromRawValue(p).value_or(Analysis::FirstPassEvery::frames10)) +
               QStringLiteral(" frames");
      },
      [this](int p) { sldFirstPassEveryChanged(p); });
  lblFirstPassEvery_->setText(framesText(a.firstPassEvery) + QStringLiteral(" frames"));
  PrefsControls::addRow(grid, QStringLiteral("First pass every"), sldFirstPassEvery_, lblFirstPassEvery_,
                        QStringLiteral("The faster method's first pass measures one frame in this many"));

  QLabel* sensitivityLabel = nullptr;
  sldSensitivity_ = PrefsControls::slider(
      this, int(VexloPrefs::Limits::minSensitivity), int(VexloPrefs::Limits::maxSensitivity),
      int(std::lround(a.sensitivity)), &sensitivityLabel, [](int v) { return QString::number(v); },
      [this](int v) { sldSensitivityChanged(v); });
  PrefsControls::addRow(grid, QStringLiteral("Sensitivity"), sldSensitivity_, sensitivityLabel,
                        QStringLiteral("How large a change in the first pass makes the faster method look "
                                       "at every frame of the stretch"));

  chkDualPass_ = new QCheckBox(QStringLiteral("Check colours first"), this);
  chkDualPass_->setChecked(a.dualPass);
  PrefsControls::addRow(grid, QStringLiteral("Dual pass"), chkDualPass_, nullptr,
                        QStringLiteral("Skip stretches whose colours do not change before measuring them"));
  connect(chkDualPass_, &QCheckBox::toggled, this, &VXPrefs_AnalysisVC::chkDualPassPressed);

  QLabel* firstPassThresholdLabel = nullptr;
  sldFirstPassThreshold_ = PrefsControls::slider(
      this, 0, 1000, int(std::lround(double(a.firstPassThreshold) * 100.0)), &firstPassThresholdLabel,
      [](int v) { return QString::number(v) + QStringLiteral("%"); },
      [this](int v) { sldFirstPassThresholdChanged(v); });
  PrefsControls::addRow(grid, QStringLiteral("Dual pass threshold"), sldFirstPassThreshold_,
                        firstPassThresholdLabel);

  chkMultithread_ = new QCheckBox(QStringLiteral("Use several threads"), this);
  chkMultithread_->setChecked(a.multithread);
  PrefsControls::addRow(grid, QStringLiteral("Multithread"), chkMultithread_);
  connect(chkMultithread_, &QCheckBox::toggled, this, &VXPrefs_AnalysisVC::chkMultithreadPressed);

  QLabel* threadsLabel = nullptr;
  const int maxThreads = std::max(16, int(std::thread::hardware_concurrency()));
  sldThreads_ = PrefsControls::slider(
      this, 1, maxThreads, int(std::clamp<std::int64_t>(a.nThreads, 1, maxThreads)), &threadsLabel,
      [](int v) { return QString::number(v); }, [this](int v) { sldThreadsChanged(v); });
  PrefsControls::addRow(grid, QStringLiteral("Threads"), sldThreads_, threadsLabel);

  chkFindTransitions_ = new QCheckBox(QStringLiteral("Find dissolves and fades"), this);
  chkFindTransitions_->setChecked(a.findTransitions);
  PrefsControls::addRow(grid, QStringLiteral("Transitions"), chkFindTransitions_, nullptr,
                        QStringLiteral("List each dissolve, fade and dip as one transition, with no "
                                       "cuts inside it"));
  connect(chkFindTransitions_, &QCheckBox::toggled, this, &VXPrefs_AnalysisVC::chkFindTransitionsPressed);
}

void VXPrefs_AnalysisVC::chkFindTransitionsPressed(bool on) {
  change([on](VexloPrefs& p) { p.analysis.findTransitions = on; });
}

void VXPrefs_AnalysisVC::radAnalysisPressed(int tag) {
  change([tag](VexloPrefs& p) { p.analysis.analysis = methodFromRawValue(tag).value_or(Analysis::Method::faster); });
}

void VXPrefs_AnalysisVC::chkDualPassPressed(bool on) {
  change([on](VexloPrefs& p) { p.analysis.dualPass = on; });
}

void VXPrefs_AnalysisVC::chkMultithreadPressed(bool on) {
  change([on](VexloPrefs& p) { p.analysis.multithread = on; });
}

void VXPrefs_AnalysisVC::sldFirstPassEveryChanged(double position) {
  const auto step = firstPassEveryFromRawValue(std::int64_t(position)).value_or(Analysis::FirstPassEvery::frames10);
  change([step](VexloPrefs& p) { p.analysis.firstPassEvery = step; });
  lblFirstPassEvery_->setText(framesText(step) + QStringLiteral(" frames"));
}

void VXPrefs_AnalysisVC::sldSensitivityChanged(double value) {
  change([value](VexloPrefs& p) { p.analysis.sensitivity = float(value); });
}

void VXPrefs_AnalysisVC::sldFirstPassThresholdChanged(double percent) {
  change([percent](VexloPrefs& p) { p.analysis.firstPassThreshold = float(percent) / 100.0f; });
}

void VXPrefs_AnalysisVC::sldThreadsChanged(double value) {
  change([value](VexloPrefs& p) { p.analysis.nThreads = std::int64_t(value); });
}
