#include "controllers/ReviewDecisions.h"

#include <cmath>

#include <QUndoCommand>
#include <QUndoStack>

#include "analysis/QXMovieAnalysis.h"
#include "controllers/CutListRebuilder.h"
#include "controllers/Vexlo_CutListVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Notify.h"
#include "views/QXVideoCanvas.h"

// One decision of the editor: the whole set before and after it (a few entries, so copies
// are cheap and undo restores exactly what was there).
class DecisionStep : public QUndoCommand {
 public:
  DecisionStep(VexloDecisions before, VexloDecisions after, const QString& text)
      : QUndoCommand(text), before_(std::move(before)), after_(std::move(after)) {}
  void redo() override { ReviewDecisions::instance().apply(after_); }
  void undo() override { ReviewDecisions::instance().apply(before_); }

 private:
  const VexloDecisions before_, after_;
};

ReviewDecisions& ReviewDecisions::instance() {
  static ReviewDecisions* decisions = new ReviewDecisions;  // lives as long as the app
  return *decisions;
}

ReviewDecisions::ReviewDecisions() : stack_(new QUndoStack(this)) {}

void ReviewDecisions::push(const VexloDecisions& after, const QString& text) {
  const VexloDecisions before = Vexlo::decisions();
  if (after == before) {
    // Nothing to undo; the rows and the graph are told all the same (a button pressed again).
    Notify::notify(Vexlo_CutListVC::cutChangedKeyword);
    return;
  }
  stack_->push(new DecisionStep(before, after, text));  // runs redo()
}

void ReviewDecisions::apply(const VexloDecisions& decisions) {
  Vexlo::setDecisions(decisions);
  Notify::notify(Vexlo_CutListVC::cutChangedKeyword);
  CutListRebuilder::instance().request();
  emit decisionsChanged();
}

void ReviewDecisions::setBehaviour(const VexloCutRef& cut, VexloCut::Behaviour behaviour) {
  const std::optional<std::int64_t> frame = cut ? Vexlo::frameOfCut(*cut) : std::nullopt;
  if (!frame) {
    Notify::notify(Vexlo_CutListVC::cutChangedKeyword);
    return;
  }
  VexloDecisions after = Vexlo::decisions();
  after.set(*frame, behaviour);
  const char* texts[] = {"Follow the Threshold", "Force Cut", "Force No Cut"};
  push(after, QString::fromLatin1(texts[int(behaviour)]));
}

void ReviewDecisions::cutHere(std::int64_t frame) {
  if (frame < 1 || !Vexlo::analysis()) return;
  VexloDecisions after = Vexlo::decisions();
  const bool forcedCut = after.at(frame) == VexloCut::Behaviour::forceCut;
  after.set(frame, forcedCut ? VexloCut::Behaviour::threshold : VexloCut::Behaviour::forceCut);
  push(after, forcedCut ? QStringLiteral("Remove Cut Here") : QStringLiteral("Cut Here"));
}

void ReviewDecisions::cutHereAtPlayer() {
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!analysis || !canvas || !canvas->player()) return;
  cutHere(canvas->currentFrame());
}

void ReviewDecisions::resetDecisions() {
  if (Vexlo::decisions().empty()) return;
  push(VexloDecisions(), QStringLiteral("Reset Decisions"));
}

void ReviewDecisions::videoOpened(const std::filesystem::path& url) {
  if (video_ == url) return;
  video_ = url;
  stack_->clear();
  // Not a change to keep (decisionsChanged would store it for the new file): the file's own
  // decisions come from the analysis cache, if any.
  if (!Vexlo::decisions().empty()) {
    Vexlo::setDecisions(VexloDecisions());
    Notify::notify(Vexlo_CutListVC::cutChangedKeyword);
  }
}

void ReviewDecisions::restore(const VexloDecisions& decisions) {
  stack_->clear();
  apply(decisions);
}
