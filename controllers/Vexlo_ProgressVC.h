#pragma once
// The sheet shown over the main window while a long operation runs (loading a video, the
// analysis, a transcode): status line, percentage, time left with the speed, a progress
// bar, and Abort when the caller gave an abort callback. Its operations are class-level and
// act on the sheet shown last; update may be called from any thread.

#include <functional>
#include <string>

#include <QDialog>

#include "platform/kit/LocalETA.h"

class QLabel;
class QProgressBar;
class QPushButton;

class Vexlo_ProgressVC : public QDialog {
  Q_OBJECT
 public:
  using AbortCallback = std::function<void()>;

  static void show(const std::string& status, AbortCallback abortCallback = {});
  static void update(double progress, const std::string& status);
  // Closes the sheet shown now, 0.5 s later (a sheet shown in between stays).
  static void close();
  // The sheet shown now (null when none).
  static Vexlo_ProgressVC* current();

  QLabel* lblStatus() const { return lblStatus_; }
  QLabel* lblPercentage() const { return lblPercentage_; }
  QLabel* lblEta() const { return lblEta_; }
  QPushButton* btnAbort() const { return btnAbort_; }

 private:
  explicit Vexlo_ProgressVC(QWidget* parent, const std::string& status, AbortCallback abortCallback);
  void apply(double progress, const std::string& status);
  void btnAbortPressed();
  void reject() override;  // Escape aborts when Abort is offered, else does nothing

  QLabel* lblStatus_ = nullptr;
  QLabel* lblPercentage_ = nullptr;
  QLabel* lblEta_ = nullptr;
  QProgressBar* imgProgress_ = nullptr;
  QPushButton* btnAbort_ = nullptr;
  std::string statusString_;
  LocalETA eta_;
  AbortCallback abortCallback_;
};
