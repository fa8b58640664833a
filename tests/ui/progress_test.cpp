// The progress sheet's texts and its class-level show/update/close.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "UiTestSupport.h"
#include "controllers/ProgressTexts.h"
#include "controllers/Vexlo_ProgressVC.h"

namespace {

TEST(ProgressTexts, PercentageAndSpeed) {
  struct Case {
    double p, frames, fps, elapsed;
    const char* percentage;
    const char* eta;
  };
  const Case cases[] = {
      {0.5, 1000, 25, 10, "50%", "ETA: x (0.5x)"},    // 50 frames a second at 25 fps
      {0.999, 1000, 25, 10, "99%", "ETA: x (0.3x)"},  // truncated, not rounded
      {0.0, 1000, 25, 0, "0%", "ETA: x (-x)"},        // before any frame
      {0.0, 1000, 25, 5, "0%", "ETA: x (-x)"},
      {1.0, 0, 25, 5, "100%", "ETA: x (-x)"},         // no analysis: no frames
  };
  for (const Case& c : cases) {
    const ProgressTexts t = progressTexts(c.p, c.frames, c.fps, c.elapsed, "x");
    EXPECT_EQ(t.percentage, c.percentage) << c.p;
    EXPECT_EQ(t.eta, c.eta) << c.p;
  }
}

TEST(ProgressSheet, ShowUpdateCloseAndAbort) {
  uitest::ServicesScope scope;
  Vexlo_ProgressVC::show("Encoding");
  Vexlo_ProgressVC* sheet = Vexlo_ProgressVC::current();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->btnAbort()->isHidden());  // no callback: no Abort
  Vexlo_ProgressVC::update(0.5, "Transcoding...");
  ASSERT_TRUE(uitest::pumpUntil([&] { return sheet->lblPercentage()->text() == "50%"; }));
  EXPECT_EQ(sheet->lblStatus()->text(), "Transcoding...");

  // Two closes in a row: the first dismisses, the second finds no sheet.
  Vexlo_ProgressVC::close();
  Vexlo_ProgressVC::close();
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_ProgressVC::current() == nullptr; }, 3));

  int aborted = 0;
  Vexlo_ProgressVC::show("", [&] { ++aborted; });
  sheet = Vexlo_ProgressVC::current();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->btnAbort()->isHidden());
  sheet->btnAbort()->click();
  EXPECT_EQ(aborted, 1);
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_ProgressVC::current() == nullptr; }, 3));
  // A report after the sheet closed changes nothing.
  Vexlo_ProgressVC::update(0.7, "late");
  uitest::pumpFor(0.05);
}

}  // namespace
