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
  Queue::execute(true, [order] {
    Vexlo::computeCuts();
    if (order == Order::delta)
      Vexlo::sortCutsByScore();
    else
      Vexlo::sortCutsByTime();
    XMain::execute(true, [] {
      CutListRebuilder& self = instance();
      self.running_ = false;
      ++self.rebuilds_;
      if (self.again_) {
        self.start();  // the newest values; nobody is told about the stale list
        return;
      }
      emit self.rebuilt();
    });
  });
}
