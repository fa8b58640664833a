// The analysis session on fixture movies: the runs, the completion, the automatic retry on a
// ProRes copy, unreadable videos, abort, refused starts, the In/Out range, stepping and the
// Open command. Alerts and notifications are recorded by a UI-services double; everything
// else is real (engine, FFmpeg, transcoder, preference store, files).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/kit_TestFolders.h"
#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Notify.h"
#include "platform/kit/Prefs.h"
#include "platform/kit/UIServices.h"
#include "platform/kit/Temporaries.h"
#include "platform/media/VideoFacts.h"

namespace fs = std::filesystem;
using Method = VexloPrefs::Analysis::Method;

namespace {

const char* const kRetryText =
    "The first step did not produce results.\nIt may depend on the codec of the video.\n"
    "Vexlo will transcode the file and repeat the analysis.\nPlease be patient a little longer...";

struct Message {
  std::string title;
  std::string text;
};

// Records what the session shows the user; an alert may run a hook (on the main thread).
class RecordingUI : public UIServices {
 public:
  void alertOk(const std::string& message, const std::string& text) override {
    std::function<void(const Message&)> hook;
    {
      std::lock_guard lock(mutex_);
      alerts_.push_back({message, text});
      hook = onAlert;
    }
    if (hook) hook({message, text});
  }
  void showNotification(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mutex_);
    notifications_.push_back({title, text});
  }
  std::optional<fs::path> openFilePanel(const std::string& title, const std::string& message,
                                        const std::vector<std::string>& extensions,
                                        const std::optional<fs::path>&) override {
    std::lock_guard lock(mutex_);
    panelRequests_.push_back(title + "|" + message + "|" + std::to_string(extensions.size()));
    return panelAnswer;
  }
  std::vector<Message> alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
  }
  std::vector<Message> notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<std::string> panelRequests() const {
    std::lock_guard lock(mutex_);
    return panelRequests_;
  }

  std::function<void(const Message&)> onAlert;  // set before a run
  std::optional<fs::path> panelAnswer;

 private:
  mutable std::mutex mutex_;  // guards the records
  std::vector<Message> alerts_;
  std::vector<Message> notifications_;
  std::vector<std::string> panelRequests_;
};

// Records the progress reports; a report may run a hook (on the reporting thread).
class RecordingProgress : public QXProgress {
 public:
  void progress(double fraction, const std::string& text) override {
    std::function<void(double, const std::string&)> hook;
    {
      std::lock_guard lock(mutex_);
      reports_.push_back({fraction, text});
      hook = onReport;
    }
    if (hook) hook(fraction, text);
  }
  std::vector<std::pair<double, std::string>> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::function<void(double, const std::string&)> onReport;

 private:
  mutable std::mutex mutex_;  // guards reports_
  std::vector<std::pair<double, std::string>> reports_;
};

// Runs the main thread's blocks until done() holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, double seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    XMain::processPending(0.05);
  }
  return true;
}

void pumpFor(double seconds) {
  pumpUntil([] { return false; }, seconds);
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::int64_t> cutFrames() {
  std::vector<std::int64_t> frames;
  const double fps = Vexlo::analysis() ? Vexlo::analysis()->fps : 25.0;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) frames.push_back(std::llround(cut->time * fps));
  return frames;
}

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-session-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    videos_ = dir_ / "videos";
    fs::create_directories(videos_);
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    XMain::markCurrentThreadAsMain();
  }

  void TearDown() override {
    Vexlo::abortAnalysis();
    EXPECT_TRUE(pumpUntil([] { return Vexlo::waitForRunsToEnd(0); })) << "a run did not end";
    Vexlo::resetForTests();
    setUIServices(nullptr);
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Saves the settings the next start reads.
  static void saveSettings(Method method, bool multithread) {
    VexloPrefs prefs = VexloPrefs::defaults();
    prefs.analysis.analysis = method;
    prefs.analysis.multithread = multithread;
    prefs.analysis.nThreads = 2;
    ASSERT_TRUE(prefs.save());
  }

  // A copy of a fixture in the test's video folder, optionally under another name.
  fs::path copyFixture(const std::string& name, const std::string& as = "") {
    const fs::path target = videos_ / (as.empty() ? name : as);
    fs::copy_file(fixturePath(name), target, fs::copy_options::overwrite_existing);
    return target;
  }

  // Starts the session's analysis of the current video; the completion counts its calls.
  bool start(RecordingProgress* progress = nullptr) {
    return Vexlo::startAnalysis(progress, [this] {
      ++completions_;
      XMain::execute(true, [] {});  // wakes the pump
    });
  }
  bool waitForCompletion(double seconds = 120) {
    return pumpUntil([this] { return completions_.load() > 0; }, seconds);
  }

  fs::path dir_, videos_;
  std::shared_ptr<RecordingUI> ui_;
  std::atomic<int> completions_{0};
};

TEST_F(SessionTest, NoVideoDoesNothing) {
  EXPECT_FALSE(start());
  pumpFor(0.2);
  EXPECT_EQ(completions_, 0);
  EXPECT_TRUE(ui_->alerts().empty());
  EXPECT_TRUE(ui_->notifications().empty());
  EXPECT_FALSE(Vexlo::isAnalysing());
}

TEST_F(SessionTest, EachRunFindsTheCutsAndCompletesOnce) {
  struct Case {
    Method method;
    bool multithread;
  };
  const Case cases[] = {{Method::detailed, false}, {Method::detailed, true}, {Method::faster, false},
                        {Method::faster, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method == Method::detailed ? "detailed" : "faster") +
                 (c.multithread ? ", multithread" : ""));
    Vexlo::resetForTests();
    completions_ = 0;
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    saveSettings(c.method, c.multithread);
    const fs::path video = copyFixture("h264_25.mp4");
    Vexlo::setVideoUrl(video);
    Vexlo::setSourceVideoUrl(video);
    const std::set<std::string> before = filesIn(videos_);
    RecordingProgress progress;
    ASSERT_TRUE(start(&progress));
    ASSERT_TRUE(waitForCompletion());
    pumpFor(0.2);
    EXPECT_EQ(completions_, 1);

    EXPECT_TRUE(Vexlo::analysed());
    EXPECT_EQ(cutFrames(), (std::vector<std::int64_t>{30, 55, 80}));
    EXPECT_TRUE(ui_->alerts().empty());
    const std::vector<Message> notes = ui_->notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Successfully Analyzed");
    EXPECT_EQ(notes[0].text, "Vexlo Completed analysis of Video File: h264_25.mp4.");
    EXPECT_EQ(filesIn(videos_), before) << "no file made or deleted";

    const auto reports = progress.reports();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (std::pair<double, std::string>{0.0, "Starting up analysis..."}));
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{0.999, "Post Analysis..."}));

    // The run matches the settings: the detailed runs measure no colour, and every run
    // leaves one sample per frame (the session fills the faster pool run's store as the
    // single-thread run fills its own, so both normalise over the whole movie).
    const auto analysis = Vexlo::analysis();
    ASSERT_TRUE(analysis);
    const auto& samples = analysis->deltaframes->deltaframeList;
    const bool anyColour = std::any_of(samples.begin(), samples.end(),
                                       [](const QXDeltaFrame& d) { return d.colorDifference != 0; });
    EXPECT_EQ(anyColour, c.method == Method::faster);
    EXPECT_EQ(std::int64_t(samples.size()), analysis->frameN);

    ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30)) << "pictures the analysis did not keep";
    for (const VexloCutRef& cut : Vexlo::cuts()) {
      const auto frame = std::llround(cut->time * 25);
      ASSERT_TRUE(cut->currentFrameImage() && cut->previousFrameImage());
      EXPECT_EQ(decodeFrameIndex(*cut->currentFrameImage()), frame);
      EXPECT_EQ(decodeFrameIndex(*cut->previousFrameImage()), frame - 1);
    }
  }
}

TEST_F(SessionTest, AMovieWithoutCutsIsRetriedOnceOnAProResCopy) {
  saveSettings(Method::detailed, false);
  const fs::path video = copyFixture("h264_nocut.mp4");
  Vexlo::setVideoUrl(video);
  RecordingProgress progress;
  std::optional<fs::path> copySeen;
  bool copyExisted = false;
  int starts = 0;
  progress.onReport = [&](double, const std::string& text) {
    if (text == "Starting up analysis..." && ++starts == 2) {
      copySeen = Vexlo::transcodedUrl();
      copyExisted = copySeen && fs::exists(*copySeen);
    }
  };
  ASSERT_TRUE(start(&progress));
  ASSERT_TRUE(waitForCompletion());
  pumpFor(0.2);

  EXPECT_EQ(completions_, 1);
  const std::vector<Message> alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Warning");
  EXPECT_EQ(alerts[0].text, kRetryText);
  EXPECT_EQ(ui_->notifications().size(), 2u) << "one per run";
  EXPECT_EQ(starts, 2);
  ASSERT_TRUE(copySeen);
  // Hidden, beside the video, and named for this process: a later run sweeps it should this
  // process be killed before it deletes the copy.
  EXPECT_EQ(copySeen->parent_path(), videos_);
  EXPECT_EQ(Temporaries::ownerOf(copySeen->filename().string()), long(getpid())) << *copySeen;
  EXPECT_TRUE(copyExisted);
  EXPECT_EQ(filesIn(videos_), std::set<std::string>{"h264_nocut.mp4"}) << "the copy is deleted";
  EXPECT_FALSE(Vexlo::transcodedUrl());
  ASSERT_TRUE(Vexlo::analysis());
  EXPECT_EQ(Vexlo::analysis()->url, *copySeen) << "the second run analysed the copy";
  EXPECT_TRUE(Vexlo::cuts().empty());
  EXPECT_TRUE(Vexlo::analysed());

  // The copy is gone: a rebuild at a lower threshold reads its cuts' pictures from the file
  // the user opened.
  Vexlo::updatePrefs([](VexloPrefs& p) { p.postAnalysis.filterSpikes = false; });
  Vexlo::setThreshold(1.0f);
  Vexlo::computeCuts();
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30)) << "fetched in the background";
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  ASSERT_FALSE(cuts.empty());
  for (const VexloCutRef& cut : cuts) {
    const auto frame = std::llround(cut->time * 25);
    ASSERT_TRUE(cut->currentFrameImage() && cut->previousFrameImage()) << frame;
    EXPECT_EQ(decodeFrameIndex(*cut->currentFrameImage()), frame);
    EXPECT_EQ(decodeFrameIndex(*cut->previousFrameImage()), frame - 1);
  }
}

TEST_F(SessionTest, TheRetryNeverTouchesFilesItDidNotMake) {
  struct Case {
    std::string video;                // the fixture h264_nocut.mp4 under this name
    std::vector<std::string> taken;   // files already beside it
  };
  const Case cases[] = {
      {"h264_nocut.mp4", {"h264_nocut_temp.mov"}},
      {"h264_nocut.mp4", {"h264_nocut_temp.mov", "h264_nocut_temp 2.mov"}},
      {"clip.mov", {"clip_temp.mov"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    Vexlo::resetForTests();
    completions_ = 0;
    fs::remove_all(videos_);
    fs::create_directories(videos_);
    saveSettings(Method::detailed, false);
    const fs::path video = copyFixture("h264_nocut.mp4", c.video);
    for (const std::string& name : c.taken) std::ofstream(videos_ / name) << "someone else's " << name;
    const std::set<std::string> before = filesIn(videos_);

    RecordingProgress progress;
    std::optional<fs::path> copySeen;
    progress.onReport = [&](double, const std::string& text) {
      if (text.rfind("Transcoding", 0) == 0 && !copySeen) copySeen = Vexlo::transcodedUrl();
    };
    Vexlo::setVideoUrl(video);
    ASSERT_TRUE(start(&progress));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(completions_, 1);
    ASSERT_TRUE(copySeen);
    EXPECT_TRUE(Temporaries::ownerOf(copySeen->filename().string())) << *copySeen;
    EXPECT_EQ(filesIn(videos_), before);
    for (const std::string& name : c.taken) EXPECT_EQ(contents(videos_ / name), "someone else's " + name);
  }
}

// A first pass without cut whose ProRes copy cannot be made is no result: the run fails with
// the reason (the caller shows it), leaves no partial copy and is not retried.
TEST_F(SessionTest, AFailedTranscodeFailsTheRunAndIsNotRetried) {
  saveSettings(Method::detailed, false);
  const fs::path video = copyFixture("h264_nocut.mp4");
  Vexlo::setVideoUrl(video);
  // While the retry's warning is up, the video becomes unreadable, so the transcode fails.
  ui_->onAlert = [video](const Message& alert) {
    if (alert.text == kRetryText) std::ofstream(video, std::ios::trunc) << "no longer a movie";
  };
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForCompletion());
  pumpFor(0.3);

  EXPECT_EQ(completions_, 1) << "the completion ends the run so that the caller leaves its progress state";
  const std::optional<std::string> failure = Vexlo::analysisFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind(Vexlo::transcodeFailedText, 0), 0u) << *failure;
  EXPECT_NE(failure->find("its video frames cannot be read"), std::string::npos)
      << "says why: " << *failure;
  ASSERT_EQ(ui_->alerts().size(), 1u) << "the retry's warning only: the caller shows the failure";
  EXPECT_EQ(ui_->notifications().size(), 1u) << "no second run";
  EXPECT_EQ(filesIn(videos_), std::set<std::string>{"h264_nocut.mp4"}) << "no partial copy";
  EXPECT_FALSE(Vexlo::transcodedUrl());
  EXPECT_FALSE(Vexlo::analysed());
  EXPECT_FALSE(Vexlo::isAnalysing());
}

// Whatever a step of a run throws, on whichever thread it runs (the engine's, its workers,
// the post-analysis, the retry's step on the main thread, the transcode's), the run ends at
// once: the completion comes once with the reason, no copy is left, and the session takes the
// next run. Running out of memory is the real case (a bad_alloc from a decoded frame).
TEST_F(SessionTest, AStepThatThrowsEndsTheRunWithItsReason) {
  enum class Where { engine, postAnalysis, retryOnMain, transcode };
  struct Case {
    const char* name;
    Where where;
    Method method;
    bool multithread;
    std::string failure;
    std::size_t notifications;
  };
  const std::string memory = Vexlo::outOfMemoryText;
  const Case cases[] = {
      {"engine, detailed", Where::engine, Method::detailed, false, memory, 0},
      {"engine workers, detailed", Where::engine, Method::detailed, true, memory, 0},
      {"engine, faster", Where::engine, Method::faster, false, memory, 0},
      {"engine pool, faster", Where::engine, Method::faster, true, memory, 0},
      {"post-analysis", Where::postAnalysis, Method::faster, false, memory, 0},
      {"retry on the main thread", Where::retryOnMain, Method::detailed, false,
       "the analysis failed: no display", 1},
      {"transcode", Where::transcode, Method::detailed, false,
       std::string(Vexlo::transcodeFailedText) + ": there was not enough memory", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vexlo::resetForTests();
    completions_ = 0;
    fs::remove_all(videos_);
    fs::create_directories(videos_);
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    saveSettings(c.method, c.multithread);
    const bool retry = c.where == Where::retryOnMain || c.where == Where::transcode;
    const std::string name = retry ? "h264_nocut.mp4" : "h264_25.mp4";
    Vexlo::setVideoUrl(copyFixture(name));

    RecordingProgress progress;
    std::atomic<bool> armed{false};
    progress.onReport = [&c, &armed](double, const std::string& text) {
      if (c.where == Where::engine && text.rfind("Analyzing", 0) == 0 && !armed.exchange(true)) {
        // From the first report of the engine on, every frame decoded runs out of memory.
        if (const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis())
          analysis->setFrameListener([](std::int64_t, const QXImage&) { throw std::bad_alloc(); });
      }
      if (c.where == Where::postAnalysis && text == "Post Analysis...") throw std::bad_alloc();
      if (c.where == Where::transcode && text == "Transcoding...") throw std::bad_alloc();
    };
    if (c.where == Where::retryOnMain)
      ui_->onAlert = [](const Message&) { throw std::runtime_error("no display"); };

    ASSERT_TRUE(start(&progress));
    ASSERT_TRUE(waitForCompletion(60)) << "the run did not end";
    pumpFor(0.2);
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(Vexlo::analysisFailure(), std::optional<std::string>(c.failure));
    EXPECT_EQ(ui_->notifications().size(), c.notifications);
    EXPECT_FALSE(Vexlo::analysis());
    EXPECT_FALSE(Vexlo::analysed());
    EXPECT_FALSE(Vexlo::isAnalysing());
    EXPECT_TRUE(pumpUntil([] { return Vexlo::waitForRunsToEnd(0); }, 10));
    EXPECT_EQ(filesIn(videos_), std::set<std::string>{name}) << "no copy or partial file left";
  }

  // The session is free: the next run succeeds and forgets the reason.
  completions_ = 0;
  ui_->onAlert = nullptr;
  saveSettings(Method::faster, true);
  Vexlo::setVideoUrl(copyFixture("h264_25.mp4"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(Vexlo::analysisFailure());
  EXPECT_EQ(cutFrames(), (std::vector<std::int64_t>{30, 55, 80}));
}

// A movie whose container reads but whose frames cannot be decoded: every run fails with a
// reason the caller can show, is not retried on a copy, posts no notification and changes
// nothing the session showed before. The next good run succeeds and clears the reason.
TEST_F(SessionTest, AVideoWhoseFramesCannotBeDecodedFailsTheRun) {
  struct Case {
    Method method;
    bool multithread;
  };
  const Case cases[] = {{Method::detailed, false}, {Method::detailed, true}, {Method::faster, false},
                        {Method::faster, true}};
  for (const std::string name : {"h264_avcc_zeroed.mp4", "h264_stsc_zeroed.mp4"})
  for (const Case& c : cases) {
    SCOPED_TRACE(name + (c.method == Method::detailed ? ", detailed" : ", faster") +
                 (c.multithread ? ", multithread" : ""));
    Vexlo::resetForTests();
    completions_ = 0;
    fs::remove_all(videos_);
    fs::create_directories(videos_);
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    saveSettings(c.method, c.multithread);
    const fs::path video = copyFixture(name);
    Vexlo::setVideoUrl(video);
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForCompletion());
    pumpFor(0.2);
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(Vexlo::analysisFailure(), std::optional<std::string>("could not decode the video frames"));
    EXPECT_TRUE(ui_->alerts().empty()) << "no retry";
    EXPECT_TRUE(ui_->notifications().empty());
    EXPECT_FALSE(Vexlo::analysed());
    EXPECT_FALSE(Vexlo::analysis());
    EXPECT_EQ(filesIn(videos_), std::set<std::string>{name});
  }

  completions_ = 0;
  Vexlo::setVideoUrl(copyFixture("h264_25.mp4"));
  EXPECT_FALSE(Vexlo::analysisFailure()) << "another video forgets the reason";
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(Vexlo::analysisFailure());
  EXPECT_TRUE(Vexlo::analysed());
  EXPECT_EQ(cutFrames(), (std::vector<std::int64_t>{30, 55, 80}));
}

TEST_F(SessionTest, AVideoWithoutReadableTrackIsNotAnalysed) {
  for (const std::string name : {"text.mp4", "empty.mp4", "audio_only.m4a", "truncated.mp4", "missing.mp4"}) {
    SCOPED_TRACE(name);
    Vexlo::resetForTests();
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    Vexlo::setVideoUrl(fixtureDir() / name);
    EXPECT_FALSE(Vexlo::frameRate());
    EXPECT_FALSE(start());
    pumpFor(0.2);
    EXPECT_EQ(completions_, 0);
    EXPECT_FALSE(Vexlo::isAnalysing());
    const std::vector<Message> alerts = ui_->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Warning");
    EXPECT_NE(alerts[0].text.find("\"" + name + "\" has no readable video track"), std::string::npos)
        << alerts[0].text;
    EXPECT_TRUE(ui_->notifications().empty());
  }
}

TEST_F(SessionTest, InAndOutRange) {
  Vexlo::setRangeEnd(12.5);
  EXPECT_EQ(Vexlo::analysisRange(), (QXTimeRange{0.0, 12.5}));
  Vexlo::setRangeStart(3.0);
  EXPECT_EQ(Vexlo::analysisRange(), (QXTimeRange{3.0, 12.5}));

  // Without a range the out point is the video's end; another video keeps the range and
  // the cut list but forgets the analysis.
  Vexlo::setAnalysisRange(std::nullopt);
  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));
  Vexlo::setRangeStart(1.0);
  ASSERT_TRUE(Vexlo::analysisRange());
  EXPECT_EQ(Vexlo::analysisRange()->i, 1.0);
  EXPECT_NEAR(Vexlo::analysisRange()->o, 4.0, 1e-6);

  Vexlo::setAnalysis(std::make_shared<QXMovieAnalysis>(fixturePath("h264_25.mp4"), std::nullopt));
  const auto cut = std::make_shared<VexloCut>(1.2, 5.0f, 5.0f, VexloCut::Behaviour::threshold,
                                              std::nullopt, std::nullopt, 0.0);
  Vexlo::setCuts({cut});
  Vexlo::setVideoUrl(fixturePath("prores_25_tc.mov"));
  EXPECT_FALSE(Vexlo::analysed());
  EXPECT_FALSE(Vexlo::analysis());
  EXPECT_EQ(Vexlo::analysisRange()->i, 1.0);
  ASSERT_EQ(Vexlo::cuts().size(), 1u);
  EXPECT_EQ(Vexlo::cuts()[0], cut);
  EXPECT_NEAR(Vexlo::startTime(), 3600.0, 1e-9);
  EXPECT_NEAR(Vexlo::duration().value_or(0), 2.0, 1e-6);
  EXPECT_NEAR(Vexlo::frameRate().value_or(0), 25.0, 1e-9);
  // The kept range is held to the shorter video (1..4 s becomes 1..2 s), quietly.
  EXPECT_NEAR(Vexlo::analysisRange()->o, 2.0, 1e-6);
  EXPECT_TRUE(ui_->notifications().empty());

  // A range starting past the new video's end would analyse nothing: cleared, with a notice.
  Vexlo::setAnalysisRange(QXTimeRange{2.5, 3.5});
  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));  // 4 s: kept
  EXPECT_EQ(Vexlo::analysisRange(), (QXTimeRange{2.5, 3.5}));
  Vexlo::setVideoUrl(fixturePath("prores_25_tc.mov"));  // 2 s
  EXPECT_FALSE(Vexlo::analysisRange());
  ASSERT_EQ(ui_->notifications().size(), 1u);
  EXPECT_EQ(ui_->notifications()[0].title, "In and Out cleared");
  EXPECT_NE(ui_->notifications()[0].text.find("prores_25_tc.mov"), std::string::npos);
}

// With In/Out the faster runs normalise over the range only: the frames outside it, which
// they never measure, must not pull the means down and make a calm frame (27) a cut.
TEST_F(SessionTest, TheRangeIsHandedToTheEngineAndNormalisedOver) {
  for (bool multithread : {false, true}) {
    SCOPED_TRACE(multithread ? "faster, multithread" : "faster");
    Vexlo::resetForTests();
    completions_ = 0;
    saveSettings(Method::faster, multithread);
    Vexlo::setVideoUrl(copyFixture("h264_25.mp4"));
    Vexlo::setAnalysisRange(QXTimeRange{1.0, 3.0});
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForCompletion());
    const auto analysis = Vexlo::analysis();
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->range, (QXTimeRange{1.0, 3.0}));
    EXPECT_EQ(analysis->deltaframes->range, (QXTimeRange{1.0, 3.0}));
    EXPECT_EQ(cutFrames(), (std::vector<std::int64_t>{30, 55})) << "80 lies after the out point";
    // Frames outside the range were not analysed: none carries a measured value.
    for (const QXDeltaFrame& d : analysis->deltaframes->deltaframeList) {
      const auto frame = std::llround(d.time * 25);
      if (frame < 25 || frame > 75) {
        EXPECT_EQ(d, QXDeltaFrame(d.time, 0, 0)) << frame;
      }
    }
  }
}

TEST_F(SessionTest, SteppingThroughTheSamples) {
  EXPECT_FALSE(Vexlo::nextAnalysedTime(0.0)) << "no analysis";
  EXPECT_FALSE(Vexlo::previousAnalysedTime(1.0));

  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));
  auto analysis = std::make_shared<QXMovieAnalysis>(fixturePath("h264_25.mp4"), std::nullopt);
  for (int frame : {0, 5, 10}) analysis->deltaframes->addDeltaframe(frame / 25.0, 1.0f, 1.0f);
  Vexlo::setAnalysis(analysis);

  EXPECT_EQ(Vexlo::nextAnalysedTime(0.0), 5 / 25.0);
  EXPECT_EQ(Vexlo::nextAnalysedTime(0.1), 5 / 25.0);
  EXPECT_EQ(Vexlo::nextAnalysedTime(5 / 25.0), 10 / 25.0);
  EXPECT_EQ(Vexlo::previousAnalysedTime(10 / 25.0), 5 / 25.0);
  EXPECT_EQ(Vexlo::previousAnalysedTime(0.25), 5 / 25.0);
  EXPECT_EQ(Vexlo::previousAnalysedTime(0.0), 0.0) << "at the first sample";
  EXPECT_EQ(Vexlo::previousAnalysedTime(-1.0), 0.0);

  EXPECT_FALSE(Vexlo::nextAnalysedTime(10 / 25.0)) << "no canvas to give the end";
  Vexlo::setCanvasEndTimeProvider([] { return std::optional<double>(4.0); });
  EXPECT_EQ(Vexlo::nextAnalysedTime(10 / 25.0), 4.0);
  Vexlo::setCanvasEndTimeProvider([] { return std::optional<double>(); });
  EXPECT_FALSE(Vexlo::nextAnalysedTime(10 / 25.0));
}

TEST_F(SessionTest, AnAbortedRunLeavesNoTrace) {
  struct Case {
    Method method;
    bool multithread;
  };
  const Case cases[] = {{Method::detailed, false}, {Method::detailed, true}, {Method::faster, false},
                        {Method::faster, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method == Method::detailed ? "detailed" : "faster") +
                 (c.multithread ? ", multithread" : ""));
    Vexlo::resetForTests();
    completions_ = 0;
    ui_ = std::make_shared<RecordingUI>();
    setUIServices(ui_);
    saveSettings(c.method, c.multithread);
    const fs::path video = fixturePath("h264_long.mp4");
    Vexlo::setVideoUrl(video);
    // What the session showed before: an earlier analysis and its cut list.
    const auto earlier = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
    Vexlo::setAnalysis(earlier);
    const auto cut = std::make_shared<VexloCut>(1.6, 5.0f, 5.0f, VexloCut::Behaviour::forceCut,
                                                std::nullopt, std::nullopt, 0.0);
    Vexlo::setCuts({cut});

    RecordingProgress progress;
    std::atomic<bool> aborted{false};
    std::atomic<int> reportsAfterAbort{0};
    progress.onReport = [&](double fraction, const std::string& text) {
      if (aborted) {
        ++reportsAfterAbort;
      } else if (fraction > 0.05 && text.rfind("Analyzing", 0) == 0) {
        Vexlo::abortAnalysis();
        aborted = true;
        XMain::execute(true, [] {});
      }
    };
    ASSERT_TRUE(start(&progress));
    ASSERT_TRUE(pumpUntil([&] { return aborted.load(); }));
    EXPECT_FALSE(Vexlo::isAnalysing()) << "free for a new start at once";
    ASSERT_TRUE(pumpUntil([] { return Vexlo::waitForRunsToEnd(0); }));
    pumpFor(0.2);

    EXPECT_EQ(completions_, 0);
    EXPECT_EQ(reportsAfterAbort, 0);
    EXPECT_TRUE(ui_->notifications().empty());
    EXPECT_TRUE(ui_->alerts().empty()) << "no retry";
    EXPECT_EQ(Vexlo::analysis(), earlier);
    ASSERT_EQ(Vexlo::cuts().size(), 1u);
    EXPECT_EQ(Vexlo::cuts()[0], cut);
    EXPECT_EQ(cut->behaviour.load(), VexloCut::Behaviour::forceCut);
  }
}

TEST_F(SessionTest, AnAbortDuringTheRetryRemovesTheCopy) {
  saveSettings(Method::detailed, false);
  const fs::path video = copyFixture("h264_nocut.mp4");
  Vexlo::setVideoUrl(video);
  RecordingProgress progress;
  std::atomic<bool> aborted{false};
  progress.onReport = [&](double, const std::string& text) {
    if (!aborted && text.rfind("Transcoding", 0) == 0) {
      Vexlo::abortAnalysis();
      aborted = true;
    }
  };
  ASSERT_TRUE(start(&progress));
  ASSERT_TRUE(pumpUntil([&] { return aborted.load(); }));
  ASSERT_TRUE(pumpUntil([] { return Vexlo::waitForRunsToEnd(0); }));
  pumpFor(0.2);
  EXPECT_EQ(completions_, 0);
  EXPECT_EQ(ui_->notifications().size(), 1u) << "only the first run's";
  EXPECT_EQ(filesIn(videos_), std::set<std::string>{"h264_nocut.mp4"});
  EXPECT_FALSE(Vexlo::transcodedUrl());
}

TEST_F(SessionTest, ASecondStartWhileRunningIsRefused) {
  saveSettings(Method::detailed, false);
  Vexlo::setVideoUrl(fixturePath("h264_long.mp4"));
  ASSERT_TRUE(start());
  EXPECT_TRUE(Vexlo::isAnalysing());
  EXPECT_FALSE(start());
  ASSERT_TRUE(waitForCompletion());
  pumpFor(0.3);
  EXPECT_EQ(completions_, 1) << "the refused start has no completion";
  EXPECT_EQ(ui_->notifications().size(), 1u);

  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));
  EXPECT_TRUE(start()) << "free again once the run ended";
  ASSERT_TRUE(pumpUntil([this] { return completions_.load() == 2; }));
}

TEST_F(SessionTest, OpeningAnotherVideoStopsTheRun) {
  saveSettings(Method::detailed, false);
  Vexlo::setVideoUrl(fixturePath("h264_long.mp4"));
  ASSERT_TRUE(start());
  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));
  EXPECT_FALSE(Vexlo::isAnalysing());
  ASSERT_TRUE(pumpUntil([] { return Vexlo::waitForRunsToEnd(0); }));
  pumpFor(0.2);
  EXPECT_EQ(completions_, 0);
  EXPECT_FALSE(Vexlo::analysed()) << "the old run's results are not the new video's";
  EXPECT_FALSE(Vexlo::analysis());
}

TEST_F(SessionTest, TheOpenPanelPostsTheChosenVideo) {
  std::vector<std::optional<fs::path>> posted;
  const Notify::Token token =
      Notify::observeURL(Vexlo::openUrlKeyword, [&](std::optional<fs::path> url) { posted.push_back(url); });

  ui_->panelAnswer = std::nullopt;  // cancelled
  Vexlo::openVideoPanel();
  EXPECT_TRUE(posted.empty());

  ui_->panelAnswer = fixturePath("h264_25.mp4");
  Vexlo::openVideoPanel();
  Notify::removeObserver(token);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], fixturePath("h264_25.mp4"));
  ASSERT_EQ(ui_->panelRequests().size(), 2u);
  EXPECT_EQ(ui_->panelRequests()[0], "Open Video|Select the Video to Analyze and Process|4");
}

TEST_F(SessionTest, ExportTellsWhetherTheFileWasWritten) {
  EXPECT_FALSE(Vexlo::exportMarkers()) << "no video";
  const fs::path video = copyFixture("h264_25.mp4");
  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  EXPECT_FALSE(Vexlo::exportTimeline()) << "no analysis";
  EXPECT_EQ(Vexlo::exportUrl(), videos_ / "h264_25.fcpxml");

  auto analysis = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
  Vexlo::setAnalysis(analysis);
  Vexlo::setCuts({std::make_shared<VexloCut>(30 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::threshold,
                                             std::nullopt, std::nullopt, 0.0),
                  std::make_shared<VexloCut>(55 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::forceNotCut,
                                             std::nullopt, std::nullopt, 0.0)});
  ASSERT_TRUE(Vexlo::exportMarkers());
  const std::string markers = contents(videos_ / "h264_25.fcpxml");
  EXPECT_NE(markers.find("Cut at 30"), std::string::npos);
  EXPECT_EQ(markers.find("Cut at 55"), std::string::npos) << "forced out";
  ASSERT_TRUE(Vexlo::exportTimeline());
  EXPECT_NE(contents(videos_ / "h264_25.fcpxml").find("<spine>"), std::string::npos);

  // A target that cannot be replaced (a folder of that name) is reported and left alone.
  fs::remove(videos_ / "h264_25.fcpxml");
  fs::create_directory(videos_ / "h264_25.fcpxml");
  EXPECT_FALSE(Vexlo::exportMarkers());
  EXPECT_TRUE(fs::is_directory(videos_ / "h264_25.fcpxml"));
}

// Opening a video, analysing its facts and exporting read the file's facts once: every
// later question is answered from that reading.
TEST_F(SessionTest, OpeningAndExportingReadTheFileOnce) {
  const fs::path video = copyFixture("prores_25_tc.mov", "read_once.mov");
  const std::uint64_t before = media::videoFactsReads();
  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  EXPECT_EQ(Vexlo::startTime(), 3600.0);
  auto analysis = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
  Vexlo::setAnalysis(analysis);
  Vexlo::setCuts({std::make_shared<VexloCut>(20 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::threshold,
                                             std::nullopt, std::nullopt, 0.0)});
  ASSERT_TRUE(Vexlo::exportMarkers());
  ASSERT_TRUE(Vexlo::exportTimeline());
  EXPECT_EQ(media::videoFactsReads() - before, 1u);
}

}  // namespace

namespace {

using ExportFormat = VexloPrefs::Export::Format;
using ExportKind = VexloPrefs::Export::Kind;

TEST_F(SessionTest, EveryFormatIsWrittenBesideTheVideoAndAFailedWriteKeepsTheEarlierFile) {
  const fs::path video = copyFixture("h264_25.mp4");
  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  EXPECT_FALSE(Vexlo::exportDocument(ExportFormat::edl, ExportKind::timeline)) << "no analysis";
  Vexlo::setAnalysis(std::make_shared<QXMovieAnalysis>(video, std::nullopt));
  Vexlo::setCuts({std::make_shared<VexloCut>(55 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::forceCut,
                                             std::nullopt, std::nullopt, 0.0),
                  std::make_shared<VexloCut>(30 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::threshold,
                                             std::nullopt, std::nullopt, 0.0),
                  std::make_shared<VexloCut>(80 / 25.0, 5.0f, 5.0f, VexloCut::Behaviour::forceNotCut,
                                             std::nullopt, std::nullopt, 0.0)});
  struct Case {
    ExportFormat format;
    const char* extension;
    const char* inBoth;  // what each kind's document holds for the cut on frame 30
  };
  const Case cases[] = {{ExportFormat::fcpxml, "fcpxml", "\"30/25s\""},
                        {ExportFormat::otio, "otio", "\"value\": 30.0"},
                        {ExportFormat::edl, "edl", "01:00:01:05"},
                        {ExportFormat::csv, "csv", "\n30,1.2,00:00:01:05,"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const fs::path target = videos_ / (std::string("h264_25.") + c.extension);
    EXPECT_EQ(Vexlo::exportUrl(c.format), target);
    ASSERT_TRUE(Vexlo::exportDocument(c.format, ExportKind::timeline));
    const std::string timeline = contents(target);
    EXPECT_NE(timeline.find(c.inBoth), std::string::npos) << timeline;
    ASSERT_TRUE(Vexlo::exportDocument(c.format, ExportKind::markers));
    const std::string markers = contents(target);
    EXPECT_NE(markers.find(c.inBoth), std::string::npos) << markers;
    if (c.format != ExportFormat::csv) {
      EXPECT_NE(timeline, markers);
      EXPECT_NE(markers.find("Cut at 55"), std::string::npos) << "forced in";
    }
    EXPECT_EQ(markers.find(c.format == ExportFormat::csv ? "\n80," : "Cut at 80"), std::string::npos)
        << "forced out";

    // The disk fills up half-way through the next write: reported, and the file written
    // before is still there, whole.
    {
      kittest::ScopedFileSizeLimit limit(64);
      EXPECT_FALSE(Vexlo::exportDocument(c.format, ExportKind::timeline));
    }
    EXPECT_EQ(contents(target), markers);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(videos_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"h264_25.csv", "h264_25.edl", "h264_25.fcpxml",
                                            "h264_25.mp4", "h264_25.otio"}))
      << "no temporary file left behind";
}

}  // namespace
