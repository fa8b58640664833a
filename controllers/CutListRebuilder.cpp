#include "controllers/CutListRebuilder.h"

#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"

CutListRebuilder& CutListRebuilder::instance() {
  static CutListRebuilder* rebuilder = new CutListRebuilder;  // lives as long as the app
  return *rebuilder;
}

void CutListRebuilder::request() {
  if (running_) {
    again_ = true;
    return;
  }
  start();
}

void CutListRebuilder::start() {
  running_ = true;
  again_ = false;
  const Order order = order_;
  // The editor's decisions as they stand now, on the GUI thread where they change; a rebuild
  // that a newer decision overtakes is dropped by the session and made again.
  Queue::execute(true, [order, decisions = Vexlo::decisionsSnapshot()] {
    const bool current = Vexlo::computeCuts(decisions);
    if (current) {
      if (order == Order::delta)
        Vexlo::sortCutsByScore();
      else
        Vexlo::sortCutsByTime();
    }
    XMain::execute(true, [current] {
      CutListRebuilder& self = instance();
      self.running_ = false;
      ++self.rebuilds_;
      if (self.again_ || !current) {
        self.start();  // the newest values; nobody is told about the stale list
        return;
      }
      emit self.rebuilt();
    });
  });
}
