// The video pane's open sequence on real fixture movies, through the main window as the
// app builds it: the order of its steps, its error codes, bad files, and the canvas's
// transport.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "controllers/MainWindow.h"
#include "controllers/Vexlo_LowerBarVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/media/Player.h"
#include "timeline/QXTimeCodeVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/QXAnimDragArea.h"
#include "views/QXDrawRect.h"
#include "views/QXVideoCanvas.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class OpenSequence : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->resize(960, 720);
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    uitest::pumpFor(0.05);
  }

  Vexlo_VideoCanvasVC* pane() { return window_->videoPane(); }

  // Opens a movie and waits for the sequence to end; true when it opened.
  bool open(const std::filesystem::path& url, bool existedWhenAsked = false) {
    QSignalSpy opened(pane(), &Vexlo_VideoCanvasVC::videoOpened);
    QSignalSpy failed(pane(), &Vexlo_VideoCanvasVC::openFailed);
    pane()->openVideo(url, existedWhenAsked);
    uitest::pumpUntil([&] { return opened.count() + failed.count() > 0; }, 20);
    return opened.count() == 1;
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(OpenSequence, ReachesPlayerTimecodeSessionTimelineAndEditorInOrder) {
  const std::filesystem::path url = fixturePath("prores_25_tc.mov");
  ASSERT_TRUE(open(url));
  EXPECT_THAT(pane()->lastOpenSteps(),
              ElementsAre("progress", "player", "timecode", "session", "timeline", "editor"));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  ASSERT_NE(canvas, nullptr);
  ASSERT_NE(canvas->player(), nullptr);
  EXPECT_EQ(sharedTimeCodeVC()->player(), canvas->player());
  EXPECT_DOUBLE_EQ(sharedTimeCodeVC()->startTime(), 3600.0);
  EXPECT_EQ(Vexlo::videoUrl(), url);
  EXPECT_EQ(Vexlo::sourceVideoUrl(), url);
  EXPECT_EQ(sharedTimelineVC()->movie(), url);
  EXPECT_TRUE(pane()->drgDragArea()->isHidden());
  ASSERT_NE(pane()->viwDrawRect(), nullptr);
  EXPECT_TRUE(pane()->viwDrawRect()->boundRect().has_value());
  EXPECT_TRUE(scope_.services().alerts().empty());
  // The first frame is shown at media time 0, though the timecode starts at one hour.
  EXPECT_DOUBLE_EQ(canvas->getCurrentTime(), 0.0);
  ASSERT_TRUE(uitest::pumpUntil([&] { return sharedTimeCodeVC()->text() == "01:00:00:00"; }));
}

TEST_F(OpenSequence, DragPublishesTheRectangleOfThePicture) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  QXDrawRect* editor = pane()->viwDrawRect();
  ASSERT_NE(editor, nullptr);
  const QXRect b = *editor->boundRect();
  // Press in the picture's top-left corner, drag beyond its bottom-right: the whole picture.
  editor->mouseDownAt({b.minX() + 1e-9, b.maxY()});
  editor->mouseMovedAt({b.maxX() + 50, b.minY() - 50});
  editor->onDrag();
  const std::optional<QXRect> rect = Vexlo::analysisRect();
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->minX(), 0, 1e-6);
  EXPECT_NEAR(rect->minY(), 0, 1e-6);
  EXPECT_NEAR(rect->width(), 1, 1e-6);
  EXPECT_NEAR(rect->height(), 1, 1e-6);
}

TEST_F(OpenSequence, PortraitMovieRectangleIsMappedToTheStoredPicture) {
  // A 320 x 180 stream whose display matrix turns it a quarter clockwise, as phones write it.
  ASSERT_TRUE(open(fixtureDir() / "h264_rotated.mov"));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  ASSERT_EQ(canvas->player()->rotation(), 90);
  EXPECT_NEAR(canvas->displayRatio(), 180.0 / 320.0, 1e-9);
  QXDrawRect* editor = pane()->viwDrawRect();
  const QXRect b = *editor->boundRect();
  // The shown top-left quarter is the stored bottom-left quarter.
  editor->mouseDownAt({b.minX(), b.maxY()});
  editor->mouseMovedAt({b.minX() + b.width() / 2, b.minY() + b.height() / 2});
  editor->onDrag();
  const std::optional<QXRect> rect = Vexlo::analysisRect();
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->minX(), 0, 1e-6);
  EXPECT_NEAR(rect->minY(), 0, 1e-6);
  EXPECT_NEAR(rect->width(), 0.5, 1e-6);
  EXPECT_NEAR(rect->height(), 0.5, 1e-6);
}

TEST_F(OpenSequence, BadFilesAreReportedAndChangeNothing) {
  uitest::TempDir dir;
  const std::filesystem::path text = dir.path() / "notes ü.mp4";
  std::ofstream(text) << "not a video";
  const std::filesystem::path truncated = dir.path() / "truncated.mp4";
  {
    std::ifstream in(fixturePath("h264_25.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  }
  const std::filesystem::path folder = dir.path() / "folder.mov";
  std::filesystem::create_directories(folder);
  const std::filesystem::path noVideo = dir.path() / "sound.m4v";
  ASSERT_TRUE(uitest::makeVideo({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", "-f", "mp4"}, noVideo));

  const std::filesystem::path empty = dir.path() / "empty.mov";
  std::ofstream{empty};
  struct Case {
    std::filesystem::path url;
    const char* says;
    bool existedWhenAsked = false;
  };
  const Case cases[] = {{text, "has no readable video track"},
                        {folder, "is a folder"},
                        {noVideo, "has no readable video track"},
                        {empty, "\u201cempty.mov\u201d is empty: it is not a video file."},
                        {dir.path() / "never.mov", "\u201cnever.mov\u201d does not exist."},
                        {dir.path() / "gone.mov", "\u201cgone.mov\u201d no longer exists.", true}};
  for (const Case& c : cases) {
    scope_.services().clear();
    EXPECT_FALSE(open(c.url, c.existedWhenAsked)) << c.url;
    ASSERT_EQ(scope_.services().alerts().size(), 1u) << c.url;
    EXPECT_EQ(scope_.services().alerts()[0].message, "Error");
    EXPECT_THAT(scope_.services().alerts()[0].text, HasSubstr("Error 02"));
    EXPECT_THAT(scope_.services().alerts()[0].text, HasSubstr(c.says)) << c.url;
    EXPECT_FALSE(pane()->drgDragArea()->isHidden()) << "the drop target is back";
    EXPECT_FALSE(Vexlo::videoUrl());
  }
  // A truncated file either opens what it has or is refused; it never crashes.
  open(truncated);

  // With a movie open, a bad file leaves it open and playing as it was.
  const std::filesystem::path good = fixturePath("h264_25.mp4");
  ASSERT_TRUE(open(good));
  std::shared_ptr<media::Player> player = sharedVideoCanvas()->player();
  EXPECT_FALSE(open(text));
  EXPECT_EQ(sharedVideoCanvas()->player(), player);
  EXPECT_EQ(Vexlo::videoUrl(), good);
  EXPECT_TRUE(pane()->drgDragArea()->isHidden());
  EXPECT_TRUE(std::filesystem::exists(text)) << "nothing changes on disk";
}

TEST_F(OpenSequence, MissingPanesGiveTheirErrorCodes) {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  setSharedVideoCanvas(nullptr);
  pane()->openVideo(fixturePath("h264_25.mp4"));
  setSharedVideoCanvas(canvas);
  QXTimeCodeVC* timecode = sharedTimeCodeVC();
  setSharedTimeCodeVC(nullptr);
  pane()->openVideo(fixturePath("h264_25.mp4"));
  setSharedTimeCodeVC(timecode);
  const std::vector<uitest::Alert> alerts = scope_.services().alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, "Error 01");
  EXPECT_EQ(alerts[1].text, "Error 03");
  EXPECT_FALSE(Vexlo::videoUrl());
}

TEST_F(OpenSequence, DropOpensTheFirstAcceptedFile) {
  pane()->drgDragArea()->drop({fixturePath("mpeg4_25.mp4").string(), fixturePath("h264_25.mp4").string()});
  EXPECT_TRUE(pane()->drgDragArea()->isHidden());
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo::videoUrl().has_value(); }, 20));
  EXPECT_EQ(Vexlo::videoUrl(), fixturePath("mpeg4_25.mp4"));
}

TEST_F(OpenSequence, NewClosesTheVideoAndShowsTheDropTarget) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_EQ(sharedVideoCanvasVC(), pane());
  sharedVideoCanvasVC()->closeVideo();
  EXPECT_EQ(sharedVideoCanvas()->player(), nullptr);
  EXPECT_EQ(pane()->viwDrawRect(), nullptr);
  EXPECT_FALSE(pane()->drgDragArea()->isHidden());
  EXPECT_EQ(sharedTimeCodeVC()->text(), "00:00:00:00");
  ASSERT_TRUE(uitest::pumpUntil([] { return !Vexlo::videoUrl(); }));
}

TEST_F(OpenSequence, SecondOpenWhilePlayingReplacesTheFirstCleanly) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  sharedVideoCanvas()->play();
  uitest::pumpFor(0.2);
  // Two opens in a row: only the last one's movie is shown and in the session.
  pane()->openVideo(fixturePath("mpeg4_25.mp4"));
  ASSERT_TRUE(open(fixturePath("prores_25_tc.mov")));
  uitest::pumpFor(0.3);
  EXPECT_EQ(sharedVideoCanvas()->player()->url(), fixturePath("prores_25_tc.mov"));
  EXPECT_EQ(Vexlo::videoUrl(), fixturePath("prores_25_tc.mov"));
  EXPECT_FALSE(sharedVideoCanvas()->isPlaying());
}

TEST_F(OpenSequence, TransportOfTheCanvas) {
  uitest::TempDir dir;
  const std::filesystem::path url = dir.path() / "ten seconds.mov";
  ASSERT_TRUE(uitest::makeVideo({"-f", "lavfi", "-i", "testsrc=d=10:s=160x90:r=25", "-timecode",
                                 "01:00:00:00", "-c:v", "mpeg4"},
                                url));
  ASSERT_TRUE(open(url));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  ASSERT_TRUE(canvas->getEndTime());
  EXPECT_NEAR(*canvas->getEndTime(), 3610.0, 1e-6);
  EXPECT_DOUBLE_EQ(canvas->getCurrentTime(), 0.0);

  canvas->goToTime(12.5 - 10);  // inside the movie
  canvas->goToTime(12.5);       // the request is on the 1/600 s grid even past the end
  ASSERT_TRUE(canvas->player()->lastSeek());
  EXPECT_EQ(*canvas->player()->lastSeek(), (media::MediaTime{7500, 600}));
  canvas->goToTime(std::nullopt);  // nothing
  EXPECT_EQ(*canvas->player()->lastSeek(), (media::MediaTime{7500, 600}));

  canvas->goToTime(2.0);
  EXPECT_FALSE(canvas->isPlaying());
  canvas->playPause();
  EXPECT_TRUE(canvas->isPlaying());
  EXPECT_EQ(canvas->player()->rate(), 1.0);
  uitest::pumpFor(0.5);
  EXPECT_GT(canvas->getCurrentTime(), 2.1) << "keeps time while playing";
  canvas->playPause();
  EXPECT_FALSE(canvas->isPlaying());
  EXPECT_EQ(canvas->player()->rate(), 0.0);
  // The lower bar's image follows.
  window_->lowerBar()->refresh();
  EXPECT_EQ(window_->lowerBar()->playImageName(), "ZUZIZ_PlayerIcons_00000");
  canvas->play();
  window_->lowerBar()->refresh();
  EXPECT_EQ(window_->lowerBar()->playImageName(), "ZUZIZ_PlayerIcons_00001");
  canvas->pause();
}

}  // namespace
