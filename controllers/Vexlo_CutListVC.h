#pragma once
// The "Cut List" window: one row per cut candidate of the current analysis, in the
// session's order, sortable by time or by difference. Rows follow the keyboard (Up/Down;
// 1, 2, 3 set the behaviour of the selected row) and a selected row moves the player to its
// cut; the main window's playback keys (Space, J/K/L, Left/Right, I/O...) work here too.
// Rebuilds of the list run off the GUI thread (CutListRebuilder), once per change.

#include <QWidget>

#include "cuts/VexloCut.h"
#include "platform/kit/Notify.h"

class QListWidget;
class QPushButton;
class Vexlo_CutListCell;

class Vexlo_CutListVC : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* cutChangedKeyword = "VexloCutChanged";
  enum class SortBy { time, delta };

  // Opens the window 0.5 s later (one window, brought to the front when it is open).
  static void showCutList();
  static void closeCutList();
  // One rebuild of the session's list, then the open window reloads.
  static void refreshCutList();
  static bool cutListLoaded();
  static Vexlo_CutListVC* shownCutListVC();

  ~Vexlo_CutListVC() override;

  // tag 0: by time, 1: by difference; then sort and reload. The order is kept for the
  // next window.
  void btnSortPressed(int tag);
  SortBy sortBy() const { return sortBy_; }
  void reloadData();
  int numberOfRows() const;
  Vexlo_CutListCell* cellAt(int row) const;
  QListWidget* tblCutList() const { return tblCutList_; }
  QPushButton* btnByTime() const { return btnByTime_; }
  QPushButton* btnByDelta() const { return btnByDelta_; }
  // What 1, 2 and 3 do: the behaviour button of the selected row.
  void setSelectedBehaviour(int tag);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Vexlo_CutListVC();
  void rowSelected(int row);
  // Shows the pictures the background fetch brought since the rows were filled.
  void refreshPictures();
  // Every row's buttons after a decision (also one undone).
  void refreshBehaviours();

  SortBy sortBy_ = SortBy::time;
  QListWidget* tblCutList_ = nullptr;
  QPushButton* btnByTime_ = nullptr;
  QPushButton* btnByDelta_ = nullptr;
  std::vector<VexloCutRef> rows_;
  Notify::Token picturesObserver_ = 0;
  Notify::Token changesObserver_ = 0;
};
