// The analysis-rectangle editor's model and the overlay's rectangles, in unflipped
// coordinates (origin bottom-left), and the mapping of a rectangle on an upright picture
// back to the stored one.

#include <gtest/gtest.h>

#include "cuts/Vexlo.h"
#include "views/PictureGeometry.h"
#include "views/QXDrawRect.h"
#include "views/QXOverRectView.h"
#include "views/QXRoundedRectangleView.h"

namespace {

void expectRect(const QXRect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.minX(), x, 1e-9);
  EXPECT_NEAR(r.minY(), y, 1e-9);
  EXPECT_NEAR(r.width(), w, 1e-9);
  EXPECT_NEAR(r.height(), h, 1e-9);
}

TEST(DrawRect, FitsThePictureIntoTheEditor) {
  struct Case {
    double ratio;
    QXRect bound;
  };
  const Case cases[] = {
      {16.0 / 9.0, QXRect(0, 37.5, 400, 225)},  // narrower than the picture: full width
      {1.0, QXRect(50, 0, 300, 300)},           // wider: full height
  };
  for (const Case& c : cases) {
    QXDrawRect editor;
    editor.resize(400, 300);
    editor.setRatio(c.ratio);
    ASSERT_TRUE(editor.boundRect());
    EXPECT_EQ(*editor.boundRect(), c.bound) << c.ratio;
  }
}

TEST(DrawRect, DragIsClippedToThePictureAndNormalised) {
  QXDrawRect editor;
  editor.resize(400, 300);
  editor.setRatio(16.0 / 9.0);
  // Idle: the whole editor, which reaches beyond the picture above and below.
  expectRect(editor.getSelection(), 0, 0, 400, 300);

  editor.mouseDownAt({350, 280});
  editor.mouseMovedAt({100, 10});
  editor.mouseUpAt({100, 10});
  expectRect(editor.getDrawnRect(), 100, 37.5, 250, 225);
  expectRect(editor.getNormalizedSelection(), 0.25, 0, 0.625, 1);
  EXPECT_FALSE(editor.dragging());

  // The overlay shows the drawn rectangle, not the idle outline any more.
  QXOverRectView* overlay = editor.viwRect();
  EXPECT_TRUE(overlay->additionalRectViewList().empty());
  ASSERT_NE(overlay->drawNormalizedRectView(), nullptr);
  expectRect(overlay->frameOf(overlay->drawNormalizedRectView()), 100, 37.5, 250, 225);
}

TEST(DrawRect, MovesWithoutAPressAndClicksInPlace) {
  QXDrawRect editor;
  editor.resize(400, 300);
  editor.setRatio(1.0);
  editor.mouseMovedAt({10, 10});  // no press: ignored
  EXPECT_FALSE(editor.dragging());
  expectRect(editor.getSelection(), 0, 0, 400, 300);

  editor.mouseDownAt({120, 100});
  editor.mouseMovedAt({120, 100});
  expectRect(editor.getDrawnRect(), 120, 100, 0, 0);
  // Released in place: nothing chosen, the whole picture stays.
  editor.mouseUpAt({120, 100});
  expectRect(editor.getSelection(), 0, 0, 400, 300);
  EXPECT_EQ(editor.viwRect()->additionalRectViewList().size(), 1u);
}

// Editor 400 x 300 over a square picture: black bands 50 points wide left and right.
// Every drag is clamped to the picture; one with nothing of it inside is refused, so the
// analysis keeps the whole picture instead of a rectangle of negative size.
TEST(DrawRect, DragsAreClampedToThePictureAndEmptyOnesRefused) {
  struct Case {
    const char* what;
    QXPoint from, to;
    std::optional<QXRect> drawn;  // absent: refused
  };
  const Case cases[] = {
      {"inside", {100, 100}, {200, 250}, QXRect(100, 100, 100, 150)},
      {"across the left edge", {20, 100}, {150, 200}, QXRect(50, 100, 100, 100)},
      {"across the right edge", {300, 100}, {380, 200}, QXRect(300, 100, 50, 100)},
      {"across the top edge", {100, 250}, {200, 320}, QXRect(100, 250, 100, 50)},
      {"across the bottom edge", {100, -20}, {200, 50}, QXRect(100, 0, 100, 50)},
      {"over the whole picture", {-10, -10}, {410, 310}, QXRect(50, 0, 300, 300)},
      {"in the left band", {10, 100}, {40, 200}, std::nullopt},
      {"in the right band, right to left", {390, 250}, {360, 50}, std::nullopt},
      {"above the picture", {100, 310}, {200, 330}, std::nullopt},
      {"zero size", {120, 100}, {120, 100}, std::nullopt},
      {"a line one point wide", {120, 100}, {121, 200}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QXDrawRect editor;
    editor.resize(400, 300);
    editor.setRatio(1.0);
    int cleared = 0;
    editor.onClear = [&] { ++cleared; };
    editor.mouseDownAt(c.from);
    editor.mouseMovedAt(c.to);
    const QXRect drawn = editor.getDrawnRect();
    EXPECT_GE(drawn.width(), 0);
    EXPECT_GE(drawn.height(), 0);
    EXPECT_EQ(editor.hasSelection(), c.drawn.has_value());
    if (c.drawn) {
      expectRect(drawn, c.drawn->minX(), c.drawn->minY(), c.drawn->width(), c.drawn->height());
      const std::optional<QXRect> n = editor.analysisSelection();
      ASSERT_TRUE(n);
      expectRect(*n, (c.drawn->minX() - 50) / 300, c.drawn->minY() / 300, c.drawn->width() / 300,
                 c.drawn->height() / 300);
    } else {
      EXPECT_FALSE(editor.analysisSelection());
    }
    editor.mouseUpAt(c.to);
    EXPECT_EQ(cleared, c.drawn ? 0 : 1) << "a refused rectangle gives the whole picture back";
    if (!c.drawn) expectRect(editor.getSelection(), 0, 0, 400, 300);
  }
}

// The session holds only rectangles over the picture, whoever hands them over.
TEST(AnalysisRect, TheSessionClampsAndRefusesEmptyRectangles) {
  struct Case {
    QXRect given;
    std::optional<QXRect> kept;
  };
  const Case cases[] = {
      {QXRect(0.25, 0.25, 0.5, 0.5), QXRect(0.25, 0.25, 0.5, 0.5)},
      {QXRect(-0.5, 0.5, 1.0, 0.25), QXRect(0, 0.5, 0.5, 0.25)},
      {QXRect(0.8, 0.1, 0.5, 0.5), QXRect(0.8, 0.1, 0.2, 0.5)},
      {QXRect(-0.1, 0.2, -0.05, 0.5), std::nullopt},  // negative width beside the picture
      {QXRect(0.5, 0.5, 0, 0.2), std::nullopt},
      {QXRect(1.2, 0.1, 0.3, 0.3), std::nullopt},
  };
  for (const Case& c : cases) {
    Vexlo::setAnalysisRect(c.given);
    const std::optional<QXRect> kept = Vexlo::analysisRect();
    ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.given.minX() << " " << c.given.width();
    if (kept) expectRect(*kept, c.kept->minX(), c.kept->minY(), c.kept->width(), c.kept->height());
  }
  Vexlo::setAnalysisRect(std::nullopt);
}

TEST(OverRectView, CenteredRectangles) {
  QXOverRectView view;
  view.resize(200, 100);
  view.showCenteredRect(2, 0.5);
  expectRect(view.normalizedTo1Rect(), 0.25, 0.375, 0.5, 0.25);
  view.showCenteredRect(0.5, 0.5);
  expectRect(view.normalizedTo1Rect(), 0.375, 0.25, 0.25, 0.5);
  // In the view's own points, and in Qt's flipped geometry for the child widget.
  expectRect(view.getDrawRect(), 75, 25, 50, 50);
  EXPECT_EQ(view.drawNormalizedRectView()->geometry(), QRect(75, 25, 50, 50));
}

TEST(OverRectView, ShowReplacesAndAddKeeps) {
  QXOverRectView view;
  view.resize(100, 100);
  view.addNormalizedRect(QXRect(0, 0, 0.5, 0.5), 3.0, 2.0, QColor(Qt::red));
  view.addNormalizedRect(QXRect(0.5, 0.5, 0.5, 0.5));
  ASSERT_EQ(view.additionalRectViewList().size(), 2u);
  QXRoundedRectangleView* first = view.additionalRectViewList()[0];
  EXPECT_EQ(first->border(), 3.0);
  EXPECT_EQ(first->radius(), 2.0);
  EXPECT_EQ(view.additionalRectViewList()[1]->border(), view.border());
  // Unflipped (0, 0) is the bottom-left corner: the child sits at the bottom in Qt.
  EXPECT_EQ(first->geometry(), QRect(0, 50, 50, 50));

  view.showNormalizedRect(QXRect(0.1, 0.1, 0.2, 0.2));
  EXPECT_TRUE(view.additionalRectViewList().empty());
  ASSERT_NE(view.drawNormalizedRectView(), nullptr);
  view.removeRect();
  EXPECT_EQ(view.drawNormalizedRectView(), nullptr);
}

TEST(PictureGeometry, RectangleOnTheUprightPictureMapsBackToTheStoredOne) {
  // A rectangle in the top-left quarter of the picture as shown (unflipped: y from 0.5).
  const QXRect shown(0, 0.5, 0.5, 0.5);
  struct Case {
    int rotation;
    QXRect stored;
  };
  // Turned clockwise for display, the stored picture's top-left quarter shows at the top
  // right; so the shown top-left is stored bottom-left (90), bottom-right (180), top-right (270).
  const Case cases[] = {
      {0, QXRect(0, 0.5, 0.5, 0.5)},
      {90, QXRect(0, 0, 0.5, 0.5)},
      {180, QXRect(0.5, 0, 0.5, 0.5)},
      {270, QXRect(0.5, 0.5, 0.5, 0.5)},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureGeometry::displayToStored(shown, c.rotation), c.stored) << c.rotation;
  // A non-square rectangle keeps its area and swaps its sides on a quarter turn.
  const QXRect r = PictureGeometry::displayToStored(QXRect(0.1, 0.2, 0.3, 0.4), 90);
  EXPECT_NEAR(r.width(), 0.4, 1e-12);
  EXPECT_NEAR(r.height(), 0.3, 1e-12);
  EXPECT_DOUBLE_EQ(PictureGeometry::displayRatio(180, 320, 90), 320.0 / 180.0);
  EXPECT_DOUBLE_EQ(PictureGeometry::displayRatio(320, 180, 180), 320.0 / 180.0);
}

}  // namespace
