#pragma once
// The editor's decisions as undoable steps: a behaviour button or key 1/2/3 of the cut list,
// Cut here and Reset decisions each push one step on a QUndoStack (Ctrl+Z, Ctrl+Shift+Z).
// A step holds the decisions before and after it; doing or undoing it hands them to the
// session (Vexlo::setDecisions, which gives the listed cuts their behaviours at once), posts
// "VexloCutChanged" so that the graph, the labels and the rows follow, and asks for one
// rebuild so that rows added by hand or forced below the threshold come and go. Opening
// another video forgets the steps and the decisions.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <QObject>

#include "cuts/VexloCut.h"
#include "cuts/VexloDecisions.h"

class QUndoStack;

class ReviewDecisions : public QObject {
  Q_OBJECT
 public:
  static ReviewDecisions& instance();

  QUndoStack* undoStack() const { return stack_; }

  // The behaviour of a listed cut; a step only when it changes the decisions.
  void setBehaviour(const VexloCutRef& cut, VexloCut::Behaviour behaviour);
  // Cut here at a frame: a forced cut where none is forced, the forced cut taken away where
  // one is. Frame 0 starts the movie and takes no cut.
  void cutHere(std::int64_t frame);
  // Cut here at the frame the player shows (nothing without an analysis or a player).
  void cutHereAtPlayer();
  void resetDecisions();

  // A video was opened: a different file forgets the steps and the decisions (the analysis
  // cache may bring the file's own back); the same file keeps them.
  void videoOpened(const std::filesystem::path& url);
  // Installs the decisions of a video without a step (the analysis cache).
  void restore(const VexloDecisions& decisions);

 signals:
  // After every change of the decisions, on the GUI thread.
  void decisionsChanged();

 private:
  ReviewDecisions();
  friend class DecisionStep;
  void push(const VexloDecisions& after, const QString& text);
  void apply(const VexloDecisions& decisions);

  QUndoStack* stack_ = nullptr;
  std::optional<std::filesystem::path> video_;  // the file the decisions belong to
};
