#include "controllers/Vexlo_CutListVC.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

#include "controllers/CutListRebuilder.h"
#include "controllers/MainWindowRef.h"
#include "controllers/Vexlo_CutListCell.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Notify.h"
#include "views/QXVideoCanvas.h"

namespace {
QPointer<Vexlo_CutListVC> gShown;  // the open window; GUI thread only
bool gLoaded = false;
// The order the editor chose last; a window opened again shows it. GUI thread only.
Vexlo_CutListVC::SortBy gSortBy = Vexlo_CutListVC::SortBy::time;
// The main window's playback and marking commands that work from the list as well (its own
// Up/Down, Home/End move between rows).
constexpr const char* kTransportCommands[] = {
    "playPause",     "playBackward", "stop",         "playForward",      "previousFrame",
    "nextFrame",     "backSecond",   "forwardSecond", "previousAnalysed", "nextAnalysed",
    "in",            "out"};
}  // namespace

bool Vexlo_CutListVC::cutListLoaded() { return gLoaded; }
Vexlo_CutListVC* Vexlo_CutListVC::shownCutListVC() { return gShown.data(); }

Vexlo_CutListVC::Vexlo_CutListVC() : QWidget(mainWindowWidget(), Qt::Window) {
  setObjectName("Vexlo_CutListVC");
  setWindowTitle(QStringLiteral("Cut List"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  auto* sortLabel = new QLabel(QStringLiteral("Sort by"), this);
  sortLabel->setProperty("role", "secondary");
  btnByTime_ = new QPushButton(QStringLiteral("Time"), this);
  btnByDelta_ = new QPushButton(QStringLiteral("Difference"), this);
  for (QPushButton* b : {btnByTime_, btnByDelta_}) {
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("role", "sort");  // the theme marks the checked one
  }
  btnByTime_->setToolTip(QStringLiteral("Earliest cut first"));
  btnByDelta_->setToolTip(QStringLiteral("Weakest difference first"));
  auto* keys = new QLabel(QStringLiteral("\u2191\u2193 move   1 threshold   2 force cut   3 force no cut"), this);
  keys->setProperty("role", "secondary");
  bar->addWidget(sortLabel);
  bar->addWidget(btnByTime_);
  bar->addWidget(btnByDelta_);
  bar->addStretch(1);
  bar->addWidget(keys);
  layout->addLayout(bar);
  tblCutList_ = new QListWidget(this);
  tblCutList_->setSelectionMode(QAbstractItemView::SingleSelection);
  tblCutList_->setUniformItemSizes(true);
  tblCutList_->setAlternatingRowColors(true);
  // A quiet selection: the amber stays for the behaviour buttons it marks.
  tblCutList_->setStyleSheet(QStringLiteral(
      "QListWidget::item:selected { background: #3c3c3c; border-left: 3px solid #ffc000; }"));
  layout->addWidget(tblCutList_, 1);
  connect(btnByTime_, &QPushButton::clicked, this, [this] { btnSortPressed(0); });
  connect(btnByDelta_, &QPushButton::clicked, this, [this] { btnSortPressed(1); });
  // Selection, not the current row: the list makes its first row current when it takes the
  // focus, and that must not move the player.
  connect(tblCutList_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = tblCutList_->selectedItems();
    if (!selected.isEmpty()) rowSelected(tblCutList_->row(selected.first()));
  });
  connect(&CutListRebuilder::instance(), &CutListRebuilder::rebuilt, this, &Vexlo_CutListVC::reloadData);
  // Pictures the analysis did not keep arrive from the background fetch (on its thread).
  QPointer<Vexlo_CutListVC> self(this);
  picturesObserver_ = Notify::observe(VexloCutPictures::picturesKeyword, [self] {
    XMain::execute(true, [self] {
      if (self) self->refreshPictures();
    });
  });
  changesObserver_ = Notify::observe(cutChangedKeyword, [self] {
    XMain::execute(true, [self] {
      if (self) self->refreshBehaviours();
    });
  });
  // 1, 2, 3 set the selected row's behaviour (the list would take them for type-ahead).
  for (int tag = 0; tag < 3; ++tag) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_1 + tag), this);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, [this, tag] { setSelectedBehaviour(tag); });
  }
  // Escape closes the window, as it does a tool window anywhere else.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  // Space, J/K/L, the arrows beside Up/Down and I/O do what they do in the main window.
  if (QWidget* main = mainWindowWidget()) {
    for (const char* name : kTransportCommands)
      for (QAction* command : main->findChildren<QAction*>(QString::fromLatin1(name)))
        addAction(command);
  }
  QSettings settings;
  if (!restoreGeometry(settings.value("cutList/geometry").toByteArray())) resize(720, 560);
  gLoaded = true;
}

Vexlo_CutListVC::~Vexlo_CutListVC() {
  Notify::removeObserver(picturesObserver_);
  Notify::removeObserver(changesObserver_);
  QSettings settings;
  settings.setValue("cutList/geometry", saveGeometry());
}

void Vexlo_CutListVC::showCutList() {
  XMain::execute(0.5, [] {
    Vexlo_CutListVC* window = gShown.data();
    if (!window) {
      window = new Vexlo_CutListVC;
      gShown = window;
      // The order chosen last, applied to the session's list: the checked button is the
      // order shown.
      window->btnSortPressed(gSortBy == SortBy::delta ? 1 : 0);
    }
    window->reloadData();
    window->show();
    window->raise();
    window->activateWindow();
  });
}

void Vexlo_CutListVC::closeCutList() {
  XMain::execute(true, [] {
    if (Vexlo_CutListVC* window = gShown.data()) {
      gShown = nullptr;
      window->close();
    }
  });
}

void Vexlo_CutListVC::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // The keys go back to the main window (without a window manager nobody else hands them).
  if (QWidget* window = mainWindowWidget()) window->activateWindow();
}

void Vexlo_CutListVC::refreshCutList() { CutListRebuilder::instance().request(); }

void Vexlo_CutListVC::btnSortPressed(int tag) {
  if (tag == 0) sortBy_ = SortBy::time;
  if (tag == 1) sortBy_ = SortBy::delta;
  gSortBy = sortBy_;
  btnByTime_->setChecked(sortBy_ == SortBy::time);
  btnByDelta_->setChecked(sortBy_ == SortBy::delta);
  CutListRebuilder::instance().setOrder(sortBy_ == SortBy::delta ? CutListRebuilder::Order::delta
                                                                 : CutListRebuilder::Order::time);
  // Sorting only reorders the session's list: cheap, and done at once.
  if (sortBy_ == SortBy::delta)
    Vexlo::sortCutsByScore();
  else
    Vexlo::sortCutsByTime();
  reloadData();
}

int Vexlo_CutListVC::numberOfRows() const { return int(rows_.size()); }

Vexlo_CutListCell* Vexlo_CutListVC::cellAt(int row) const {
  QListWidgetItem* item = tblCutList_->item(row);
  return item ? qobject_cast<Vexlo_CutListCell*>(tblCutList_->itemWidget(item)) : nullptr;
}

void Vexlo_CutListVC::reloadData() {
  const VexloCutRef selected =
      tblCutList_->currentRow() >= 0 && tblCutList_->currentRow() < int(rows_.size())
          ? rows_[std::size_t(tblCutList_->currentRow())]
          : nullptr;
  rows_ = Vexlo::cuts();
  const QSignalBlocker quiet(tblCutList_);
  tblCutList_->setUpdatesEnabled(false);
  tblCutList_->clear();
  int reselect = -1;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    auto* item = new QListWidgetItem(tblCutList_);
    auto* cell = new Vexlo_CutListCell;
    cell->fill(rows_[row]);
    item->setSizeHint(QSize(0, 84));
    tblCutList_->setItemWidget(item, cell);
    if (rows_[row] == selected) reselect = int(row);
  }
  if (reselect >= 0) tblCutList_->setCurrentRow(reselect, QItemSelectionModel::ClearAndSelect);
  tblCutList_->setUpdatesEnabled(true);
  setWindowTitle(QStringLiteral("Cut List \u2014 %1 candidates").arg(rows_.size()));
}

void Vexlo_CutListVC::refreshPictures() {
  for (int row = 0; row < tblCutList_->count(); ++row)
    if (Vexlo_CutListCell* cell = cellAt(row)) cell->refreshPictures();
}

void Vexlo_CutListVC::refreshBehaviours() {
  for (int row = 0; row < tblCutList_->count(); ++row)
    if (Vexlo_CutListCell* cell = cellAt(row)) cell->updateBehaviorButtons();
}

void Vexlo_CutListVC::rowSelected(int row) {
  if (row < 0 || row >= int(rows_.size())) return;
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) {
    canvas->pause();
    canvas->goToFrameOfTime(rows_[std::size_t(row)]->time);
  }
}

void Vexlo_CutListVC::setSelectedBehaviour(int tag) {
  if (Vexlo_CutListCell* cell = cellAt(tblCutList_->currentRow())) cell->btnBehaviorPressed(tag);
}
