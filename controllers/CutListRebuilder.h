#pragma once
// Rebuilds the session's cut list off the GUI thread, once per change: a request that
// arrives while a rebuild runs is folded into one more rebuild after it, so a slider drag
// costs at most two rebuilds however many values it passes. The list is then sorted in the
// cut list's order, and `rebuilt` is emitted on the GUI thread. The editor's decisions it
// applies are those of the moment of the request; a list made with decisions changed since
// is dropped and made again.

#include <atomic>

#include <QObject>

class CutListRebuilder : public QObject {
  Q_OBJECT
 public:
  enum class Order { time, delta };

  static CutListRebuilder& instance();

  // GUI thread.
  void request();
  void setOrder(Order order) { order_ = order; }
  Order order() const { return order_; }
  bool busy() const { return running_; }
  // Rebuilds finished since start (tests: one change, one rebuild).
  int rebuilds() const { return rebuilds_; }

 signals:
  void rebuilt();

 private:
  CutListRebuilder() = default;
  void start();

  Order order_ = Order::time;
  bool running_ = false;  // GUI thread only
  bool again_ = false;    // a request came while running; GUI thread only
  int rebuilds_ = 0;
};
