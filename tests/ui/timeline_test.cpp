// The timeline strip: the waveform's subsamples and pyramid from a WAV written here, the
// film strip's tiling, the play-head's geometry, and the pane in the main window with real
// fixture movies: hover scrubbing, clicks, the temporary audio file, late results of a
// movie opened before, and the cut marks.

#include <atomic>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "analysis/QXMovieAnalysis.h"
#include "controllers/MainWindow.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Files.h"
#include "platform/media/Player.h"
#include "timeline/QXFilmStripView.h"
#include "timeline/QXFilmStripWAudioClip.h"
#include "timeline/QXPlayheadView.h"
#include "timeline/QXSubsamples.h"
#include "timeline/TimelineMarks.h"
#include "timeline/QXWaveformView.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/QXVideoCanvas.h"

namespace {

std::set<std::filesystem::path> folderEntries() {
  std::set<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(fu_getApplicationSupportFolderURL()))
    out.insert(entry.path());
  return out;
}

// A 16-bit PCM WAV of `seconds` at `rate`, every sample frame from sample(i, channel).
void writeWav(const std::filesystem::path& url, int rate, int channels, double seconds,
              const std::function<double(std::int64_t, int)>& sample) {
  const std::int64_t frames = std::int64_t(std::llround(seconds * rate));
  const std::uint32_t dataBytes = std::uint32_t(frames * channels * 2);
  std::ofstream out(url, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(std::uint16_t(channels));
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate * channels * 2));
  u16(std::uint16_t(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  for (std::int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      u16(std::uint16_t(std::int16_t(std::lround(sample(i, c) * 32767.0))));
}

// Loads asynchronously, as the constructor does, and waits for both callbacks.
std::unique_ptr<QXSubsamples> loadAndWait(const std::filesystem::path& wav, int* calls) {
  auto count = std::make_shared<std::atomic<int>>(0);
  auto made = std::make_unique<QXSubsamples>(wav, 300, [count] { ++*count; });
  uitest::pumpUntil([&] { return count->load() >= 2; }, 20);
  uitest::pumpFor(0.05);
  *calls = count->load();
  return made;
}

TEST(Subsamples, TenSecondsAt48kGiveThreeThousandAndAPyramidDownToOne) {
  uitest::TempDir dir;
  const auto wav = dir.path() / "tone.wav";
  // Square wave of amplitude 0.5 in the first half, silence in the second.
  writeWav(wav, 48000, 1, 10.0,
           [](std::int64_t i, int) { return i < 240000 ? ((i / 40) % 2 ? 0.5 : -0.5) : 0.0; });
  int calls = 0;
  auto s = loadAndWait(wav, &calls);
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(s->subsamples());
  ASSERT_EQ(s->subsamples()->size(), 3000u);
  EXPECT_EQ(s->audioFrequency(), 48000);
  EXPECT_DOUBLE_EQ(s->timeUnit(), 1.0 / 300);
  const std::vector<QXSubsamples::MipMap> levels = s->mipMaps();
  std::vector<std::size_t> sizes;
  for (const auto& level : levels) sizes.push_back(level.samples.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 1500, 750, 375, 188, 94, 47, 24, 12, 6, 3, 2, 1}));
  EXPECT_DOUBLE_EQ(levels[0].sampleWidth, 300.0 / 48000);
  EXPECT_DOUBLE_EQ(levels[1].sampleWidth, 2 * 300.0 / 48000);

  // Means of absolute values: the loud half 0.5, the quiet half 0.
  EXPECT_NEAR(*s->getSample(1.0), 0.5, 1e-3);
  EXPECT_NEAR(*s->getSample(7.0), 0.0, 1e-6);
  EXPECT_TRUE(s->getSample(9.999));
  EXPECT_FALSE(s->getSample(10.0));  // index equal to the count
  EXPECT_FALSE(s->getSample(-0.001));
  EXPECT_FALSE(s->getSample(-5.0));

  // The level for a width: the first one whose next level is wider than it.
  struct Case {
    double width;
    int level;
  };
  for (const Case c : {Case{0.001, 0}, Case{0.0124, 0}, Case{0.0126, 1}, Case{0.03, 2},
                       Case{1e6, int(levels.size()) - 1}})
    EXPECT_EQ(s->chooseLevel(c.width), c.level) << c.width;
  // With a width the chosen level answers: index = time x its sample width.
  EXPECT_NEAR(s->getSample(0.01, 1e6).value_or(-1), levels.back().samples[0], 1e-6);
  EXPECT_FALSE(s->getSample(1.0, 1e6));  // 1 s x 25.6 is past the one sample of that level
}

TEST(Subsamples, StereoIsMixedBeforeTheAbsoluteValueAndAFileWithoutRateLoadsNothing) {
  uitest::TempDir dir;
  const auto wav = dir.path() / "stereo.wav";
  // Left 0.6, right -0.2: the mono mix is 0.2.
  writeWav(wav, 44100, 2, 1.0, [](std::int64_t, int c) { return c == 0 ? 0.6 : -0.2; });
  int calls = 0;
  auto s = loadAndWait(wav, &calls);
  ASSERT_TRUE(s->subsamples());
  EXPECT_EQ(s->subsamples()->size(), 300u);  // 44100 / 300 = 147 a group
  EXPECT_NEAR(*s->getSample(0.5), 0.2, 1e-3);

  const auto text = dir.path() / "not.wav";
  std::ofstream(text) << "not a wave file";
  std::atomic<int> called{0};
  QXSubsamples none(text, 300, [&] { ++called; });
  uitest::pumpFor(0.2);
  EXPECT_EQ(called.load(), 0);
  EXPECT_FALSE(none.audioFrequency());
  EXPECT_FALSE(none.subsamples());
  EXPECT_FALSE(none.getSample(0));
}

TEST(WaveformView, DrawsTwiceTheAmplitudeFromTheBaselineAndSilenceWithoutData) {
  QXWaveformView view;
  view.setRange(QXTimeRange{0, 2});
  EXPECT_TRUE(view.heights(4, 20).empty());  // nothing before the subsamples exist
  // One second loud (0.25), one second past the data.
  view.setSubsamples(std::make_shared<QXSubsamples>(std::vector<float>(300, 0.25f), 300, 48000));
  EXPECT_EQ(view.heights(4, 20), (std::vector<double>{10, 10, 0, 0}));
  view.setSubsamples(std::make_shared<QXSubsamples>(std::vector<float>(600, 0.9f), 300, 48000));
  EXPECT_EQ(view.heights(2, 20), (std::vector<double>{20, 20}));  // clipped at the top
}

TEST(FilmStrip, TilesThumbnailsAtTheTimesOfTheirXAndOnlyOncePerRectangle) {
  QXFilmStripView strip;
  strip.resize(500, 100);
  strip.setMovie(fixturePath("h264_long.mp4"), QXTimeRange{0, 10}, 16.0 / 9.0);
  // setMovie tiled the whole view already; tiling it again adds nothing.
  ASSERT_TRUE(strip.previousRect());
  EXPECT_EQ(*strip.previousRect(), QXRect(0, 0, 500, 100));
  strip.tile(QXRect(0, 0, 500, 100));
  const std::vector<QXFilmStripView::Tile> tiles = strip.tiles();
  ASSERT_EQ(tiles.size(), 3u);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const double x = double(i) * 100 * 16 / 9;
    EXPECT_NEAR(tiles[i].frame.minX(), x, 1e-9);
    EXPECT_NEAR(tiles[i].frame.width(), 177.78, 0.01);
    EXPECT_EQ(tiles[i].frame.minY(), 0);
    EXPECT_EQ(tiles[i].frame.height(), 100);
    EXPECT_NEAR(tiles[i].time, x / 500 * 10, 1e-9);
    EXPECT_DOUBLE_EQ(tiles[i].time, strip.timeForX(x));
  }
  // The pictures arrive from the background, at the tiles' size.
  ASSERT_TRUE(uitest::pumpUntil([&] { return strip.picturesShown() == 3; }));
  EXPECT_EQ(strip.tiles()[1].image.size(), QSize(178, 100));
  strip.tile(QXRect(0, 0, 500, 100));
  EXPECT_EQ(strip.picturesShown(), 3);

  // Without a picture ratio (no video) the strip stays empty.
  strip.setMovie(fixturePath("text.mp4"), QXTimeRange{0, 10}, 0);
  EXPECT_TRUE(strip.tiles().empty());
}

TEST(FilmStrip, AClipGivesThreeQuartersToTheStripAndMapsPointerXToTime) {
  QWidget parent;
  auto* clip = new QXFilmStripWAudioClip(&parent);
  parent.resize(440, 80);
  parent.show();
  clip->setGeometry(20, 0, 400, 80);
  clip->setMovie(std::nullopt, QXTimeRange{0, 8}, 16.0 / 9.0);
  EXPECT_EQ(clip->filmstripView()->geometry(), QRect(0, 0, 400, 60));
  EXPECT_EQ(clip->waveformView()->geometry(), QRect(0, 60, 400, 20));
  EXPECT_DOUBLE_EQ(clip->timeAt(20), 0);
  EXPECT_DOUBLE_EQ(clip->timeAt(220), 4);
  EXPECT_DOUBLE_EQ(clip->timeAt(900), 8);  // clamped to the clip
}

TEST(Playhead, FrameForATimeIsALineAtItsShareOfTheWidth) {
  QXPlayheadView head;
  head.setGeometry(0, 0, 500, 40);
  head.setRange(QXTimeRange{0, 10});
  EXPECT_EQ(head.frame(2.5), QXRect(125, 0, 1, 40));
  head.setCurrentTime(2.5);
  EXPECT_EQ(head.playheadView()->geometry(), QRect(125, 0, 1, 40));
  head.setCurrentTime(10);  // the end stays inside the view
  EXPECT_EQ(head.playheadView()->geometry().right(), 499);
}

class TimelinePane : public testing::Test {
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

  Vexlo_TimelineVC* timeline() { return sharedTimelineVC(); }

  bool open(const std::filesystem::path& url) {
    Vexlo_VideoCanvasVC* pane = window_->videoPane();
    QSignalSpy opened(pane, &Vexlo_VideoCanvasVC::videoOpened);
    QSignalSpy failed(pane, &Vexlo_VideoCanvasVC::openFailed);
    pane->openVideo(url);
    uitest::pumpUntil([&] { return opened.count() + failed.count() > 0; }, 20);
    return opened.count() == 1 && timeline()->viwClip()->range();
  }

  // The x in the pane of a media time.
  QPointF pointAt(double t) {
    QXFilmStripWAudioClip* clip = timeline()->viwClip();
    const double x = clip->x() + t / clip->range()->o * clip->width();
    return QPointF(x, clip->y() + clip->height() / 2.0);
  }
  void enter(double t) {
    QEnterEvent event(pointAt(t), timeline()->mapToGlobal(pointAt(t)), timeline()->mapToGlobal(pointAt(t)));
    QCoreApplication::sendEvent(timeline(), &event);
  }
  void move(double t) {
    QMouseEvent event(QEvent::MouseMove, pointAt(t), timeline()->mapToGlobal(pointAt(t)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(timeline(), &event);
  }
  void press(double t) {
    QMouseEvent event(QEvent::MouseButtonPress, pointAt(t), timeline()->mapToGlobal(pointAt(t)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(timeline(), &event);
  }
  void leave() {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(timeline(), &event);
  }
  double lastSeek() {
    auto seek = sharedVideoCanvas()->player()->lastSeek();
    return seek ? seek->seconds() : -1;
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(TimelinePane, HoverScrubsWhilePausedLeavingRestoresAndAClickKeepsThePosition) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  canvas->goToTime(2.0);
  const double duration = timeline()->viwClip()->range()->o;
  EXPECT_NEAR(duration, 16.0, 1e-6);

  enter(8.0);
  EXPECT_TRUE(timeline()->viwPlayheadEphemeral()->lineVisible());
  EXPECT_DOUBLE_EQ(timeline()->playerTime(), 2.0);
  move(8.0);
  EXPECT_NEAR(canvas->getCurrentTime(), 8.0, 0.05);
  EXPECT_NEAR(timeline()->viwPlayheadEphemeral()->currentTime(), 8.0, 0.05);
  move(12.0);
  EXPECT_NEAR(canvas->getCurrentTime(), 12.0, 0.05);
  leave();
  EXPECT_FALSE(timeline()->viwPlayheadEphemeral()->lineVisible());
  EXPECT_NEAR(canvas->getCurrentTime(), 2.0, 1e-9);
  // The play-head follows the player.
  ASSERT_TRUE(uitest::pumpUntil([&] { return std::abs(timeline()->viwPlayhead()->currentTime() - 2.0) < 1e-9; }));

  enter(4.0);
  press(4.0);
  leave();
  EXPECT_NEAR(canvas->getCurrentTime(), 4.0, 0.05);
  EXPECT_NEAR(timeline()->playerTime(), 4.0, 0.05);
}

TEST_F(TimelinePane, HoverWhilePlayingDoesNotSeekButAClickDoes) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  canvas->play();
  ASSERT_TRUE(canvas->isPlaying());
  const double before = lastSeek();
  enter(10.0);
  EXPECT_FALSE(timeline()->viwPlayheadEphemeral()->lineVisible());
  move(10.0);
  move(11.0);
  leave();
  EXPECT_EQ(lastSeek(), before);
  EXPECT_LT(canvas->getCurrentTime(), 5.0);

  enter(12.0);
  press(12.0);
  EXPECT_NEAR(lastSeek(), 12.0, 0.05);
  leave();
  EXPECT_NEAR(lastSeek(), 12.0, 0.05);  // leaving while playing does not go back
  canvas->pause();
}

TEST_F(TimelinePane, TheWaveformLoadsAndItsTemporaryFileIsGone) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  if (!timeline()->audioFinished()) {
    QSignalSpy loaded(timeline(), &Vexlo_TimelineVC::audioLoaded);
    ASSERT_TRUE(loaded.wait(20000));
  }
  ASSERT_TRUE(timeline()->temporaryAudioFile());
  EXPECT_EQ(timeline()->temporaryAudioFile()->parent_path(), fu_getApplicationSupportFolderURL());
  EXPECT_FALSE(std::filesystem::exists(*timeline()->temporaryAudioFile()));
  ASSERT_NE(timeline()->subsamples(), nullptr);
  EXPECT_NEAR(double(timeline()->subsamples()->subsamples()->size()), 4.0 * 300, 300 * 0.1);
  EXPECT_EQ(timeline()->viwClip()->waveformView()->subsamples(), timeline()->subsamples());
  EXPECT_FALSE(timeline()->viwClip()->waveformView()->heights(200, 20).empty());
  // The strip's pictures arrive too.
  EXPECT_TRUE(uitest::pumpUntil([&] {
    QXFilmStripView* strip = timeline()->viwClip()->filmstripView();
    return !strip->tiles().empty() && strip->picturesShown() == int(strip->tiles().size());
  }));
}

TEST_F(TimelinePane, MoviesWithoutReadableAudioShowAnEmptyWaveformAndLeaveNoFile) {
  uitest::TempDir dir;
  // A movie without sound, and one cut short (its sound cannot be read to the end).
  const auto truncated = dir.path() / "cut short.mp4";
  const std::set<std::filesystem::path> before = folderEntries();
  std::filesystem::copy_file(fixturePath("truncated_noindex.mp4"), truncated);
  for (const std::filesystem::path& url : {fixturePath("h264_2997_noaudio.mp4"), truncated}) {
    QSignalSpy loaded(timeline(), &Vexlo_TimelineVC::audioLoaded);
    timeline()->loadMovie(url);
    ASSERT_TRUE(loaded.wait(20000)) << url;
    EXPECT_EQ(timeline()->subsamples(), nullptr) << url;
    EXPECT_FALSE(std::filesystem::exists(*timeline()->temporaryAudioFile())) << url;
    EXPECT_EQ(folderEntries(), before) << url;
  }
  EXPECT_TRUE(scope_.services().alerts().empty());
}

TEST_F(TimelinePane, AnotherMovieDropsTheLateResultsOfTheFirst) {
  QSignalSpy loaded(timeline(), &Vexlo_TimelineVC::audioLoaded);
  QSignalSpy clips(timeline(), &Vexlo_TimelineVC::clipReady);
  timeline()->loadMovie(fixturePath("h264_25.mp4"));
  timeline()->loadMovie(fixturePath("h264_long.mp4"));  // no audio
  ASSERT_TRUE(uitest::pumpUntil([&] { return loaded.count() >= 1 && clips.count() >= 1; }));
  uitest::pumpFor(1.0);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(clips.count(), 1);
  EXPECT_EQ(timeline()->subsamples(), nullptr);
  EXPECT_EQ(timeline()->viwClip()->asset(), fixturePath("h264_long.mp4"));
  EXPECT_NEAR(timeline()->viwClip()->range()->o, 16.0, 1e-6);
}

// The session keeps the In/Out range when another video opens: the strip shows it at once,
// held to the new video's end; one that starts past that end is cleared, with a notice,
// rather than analysing nothing.
TEST_F(TimelinePane, ARangeKeptFromThePreviousVideoIsShownClampedOrCleared) {
  uitest::ServicesScope scope;
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));  // 16 s
  Vexlo::setAnalysisRange(QXTimeRange{2.0, 12.0});
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));  // 4 s
  EXPECT_EQ(Vexlo::analysisRange(), (QXTimeRange{2.0, 4.0}));
  EXPECT_EQ(timeline()->viwDrawRect()->inOut(), (QXTimeRange{2.0, 4.0}));
  EXPECT_TRUE(scope.services().notifications().empty());

  Vexlo::setAnalysisRange(QXTimeRange{3.0, 3.5});
  ASSERT_TRUE(open(fixturePath("mpeg4_25.mp4")));  // 2.4 s
  EXPECT_FALSE(Vexlo::analysisRange());
  EXPECT_FALSE(timeline()->viwDrawRect()->inOut());
  ASSERT_EQ(scope.services().notifications().size(), 1u);
  EXPECT_EQ(scope.services().notifications()[0].message, "In and Out cleared");
}

TEST_F(TimelinePane, InOutAndTheCutsInForceAreDrawnAndFollowChanges) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  timeline()->redrawInOutMarks(QXTimeRange{1.0, 3.0});
  EXPECT_EQ(timeline()->viwDrawRect()->inOut(), (QXTimeRange{1.0, 3.0}));

  auto analysis = std::make_shared<QXMovieAnalysis>(fixturePath("h264_25.mp4"), std::nullopt);
  analysis->calcDifferencesFlat();
  Vexlo::setAnalysis(analysis);
  Vexlo::computeCuts();
  ASSERT_EQ(Vexlo::numberOfCuts(), 3);
  QSignalSpy redrawn(timeline(), &Vexlo_TimelineVC::cutsRedrawn);
  Notify::notify(Vexlo_DifferenceBarsVC::resultsChangedKeyword);
  ASSERT_TRUE(uitest::pumpUntil([&] { return timeline()->viwDrawRect()->cuts().size() == 3; }));
  EXPECT_NEAR(timeline()->viwDrawRect()->cuts()[0].time, 30.0 / 25, 1e-6);

  // Forcing a cut out, from a thread of its own as the cut list may.
  Vexlo::cutsInForceByTime()[1]->behaviour = VexloCut::Behaviour::forceNotCut;
  std::thread([] { Notify::notify("VexloCutChanged"); }).join();
  ASSERT_TRUE(uitest::pumpUntil([&] { return timeline()->viwDrawRect()->cuts().size() == 2; }));
  // Another movie clears the marks.
  timeline()->loadMovie(std::nullopt);
  EXPECT_TRUE(timeline()->viwDrawRect()->cuts().empty());
  EXPECT_FALSE(timeline()->viwDrawRect()->inOut());
}

}  // namespace
