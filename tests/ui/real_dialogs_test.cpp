// The real Qt alerts (not the recorder) over a progress sheet that closes while the alert
// waits for its answer: the alert must not belong to the sheet.

#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include "UiTestSupport.h"
#include "controllers/MainWindow.h"
#include "controllers/QtUIServices.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"

namespace {

TEST(RealDialogs, AlertOutlivesTheClosingProgressSheet) {
  uitest::TempDir dir;
  const std::filesystem::path bad = dir.path() / "not a video.mp4";
  std::ofstream(bad) << "text";
  Vexlo::resetForTests();
  const std::shared_ptr<UIServices> previous = setUIServices(std::make_shared<QtUIServices>());
  {
    MainWindow window;
    window.show();
    // Answers the alert once the sheet's delayed close has run under it.
    int answered = 0;
    QTimer answer;
    answer.setInterval(1500);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->accept();
        ++answered;
      }
    });
    answer.start();
    QSignalSpy failed(window.videoPane(), &Vexlo_VideoCanvasVC::openFailed);
    window.videoPane()->openVideo(bad);
    ASSERT_TRUE(uitest::pumpUntil([&] { return failed.count() == 1; }, 20));
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(window.isVisible());
  }
  setUIServices(previous);
  Vexlo::resetForTests();
}

}  // namespace
