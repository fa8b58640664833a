// The threshold band: where a value lies on the graph's scale, the band's frame (unflipped)
// and its place among Qt's pixels, re-placed later on the main thread after a setting and
// at once when the view is resized.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "views/QXHistogramBarView.h"
#include "views/QXThresholdView.h"
#include "views/UnflippedFrame.h"

namespace {

const QColor kAmber(255, 192, 0, 127);

QXRect bandFrame(const QXThresholdView& view) {
  return view.viwBar()->frame();
}

TEST(ThresholdView, BandAtTheThresholdsHeight) {
  struct Case {
    const char* what;
    float rangeMin, rangeMax, threshold;
    double y;  // the band's lower edge, unflipped
  };
  const Case cases[] = {
      {"0.5 of 2.0 in 100 points", 0, 2.0f, 0.5f, 24},
      {"the minimum is not subtracted: above the view", 1.0f, 2.0f, 1.5f, 149},
      {"above the top of the scale: unclamped", 0, 1.0f, 2.0f, 199},
      {"empty span: just below the view", 1.0f, 1.0f, 0.5f, -1},
      {"negative span: the same", 2.0f, 1.0f, 0.5f, -1},
  };
  for (const Case& c : cases) {
    QWidget pane;
    pane.resize(300, 140);
    QXThresholdView view(QXRect(10, 20, 200, 100), 0, 1.0f, 0, kAmber, &pane);
    EXPECT_EQ(view.geometry(), QRect(10, 20, 200, 100)) << c.what;  // 140 - 120 from the top
    view.setRangeMin(c.rangeMin);
    view.setRangeMax(c.rangeMax);
    view.setThreshold(c.threshold);
    EXPECT_EQ(view.getBarFrame(), QXRect(0, c.y, 200, 1)) << c.what;
    ASSERT_TRUE(uitest::pumpUntil([&] { return bandFrame(view) == view.getBarFrame(); })) << c.what;
    // Qt counts from the top: the band's upper edge lies 100 - (y + 1) down.
    EXPECT_EQ(view.viwBar()->geometry(), QRect(0, int(100 - c.y - 1), 200, 1)) << c.what;
  }
}

TEST(ThresholdView, SettingsMoveTheBandLaterAndTheColourAtOnce) {
  QXThresholdView view(QXRect(0, 0, 200, 100), 0, 2.0f, 0.5f, kAmber);
  view.resize(200, 100);
  ASSERT_TRUE(uitest::pumpUntil([&] { return bandFrame(view) == QXRect(0, 24, 200, 1); }));
  EXPECT_EQ(view.viwBar()->color(), kAmber);

  // The band is re-placed by a block queued on the main thread, with the values it finds.
  view.setBandHeight(3);
  view.setThreshold(1.0f);
  EXPECT_EQ(bandFrame(view), QXRect(0, 24, 200, 1));
  ASSERT_TRUE(uitest::pumpUntil([&] { return bandFrame(view) == QXRect(0, 47, 200, 3); }));

  // A colour recolours the band before returning, without moving it.
  view.setColor(Qt::red);
  EXPECT_EQ(view.viwBar()->color(), QColor(Qt::red));
  EXPECT_EQ(bandFrame(view), QXRect(0, 47, 200, 3));
}

TEST(ThresholdView, BandFollowsTheViewsSize) {
  QWidget pane;
  pane.resize(400, 300);
  pane.show();  // a hidden widget gets its resize events only when shown
  QXThresholdView view(QXRect(0, 0, 200, 100), 0, 2.0f, 0.5f, kAmber, &pane);
  ASSERT_TRUE(uitest::pumpUntil([&] { return bandFrame(view) == QXRect(0, 24, 200, 1); }));
  // The editor drags the window larger: no setting, the band follows at once.
  view.resize(300, 200);
  EXPECT_EQ(bandFrame(view), QXRect(0, 49, 300, 1));
  EXPECT_EQ(view.viwBar()->geometry(), QRect(0, 150, 300, 1));
}

TEST(ThresholdView, QueuedPlacementOfAViewThatIsGone) {
  auto* view = new QXThresholdView(QXRect(0, 0, 200, 100), 0, 2.0f, 0.5f, kAmber);
  view->setThreshold(1.0f);
  delete view;
  uitest::pumpFor(0.05);  // the queued block finds no view and does nothing
}

TEST(HistogramBarView, KeepsItsDistanceFromTheParentsBottom) {
  QWidget pane;
  pane.resize(200, 100);
  QXHistogramBarView bar(QXRect(20, 0, 1, 30), QColor(255, 0, 0, 128), &pane);
  EXPECT_EQ(bar.geometry(), QRect(20, 70, 1, 30));
  pane.show();
  pane.resize(200, 150);
  EXPECT_EQ(bar.geometry(), QRect(20, 120, 1, 30));
  bar.setFrame(QXRect(40.4, 10, 0.5, 20));  // a thin bar stays one pixel wide
  EXPECT_EQ(bar.geometry(), QRect(40, 120, 1, 20));
  EXPECT_EQ(bar.frame(), QXRect(40.4, 10, 0.5, 20));
}

}  // namespace
