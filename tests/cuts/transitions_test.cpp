// Transitions in the cut list: after an analysis of an edit of real footage each dissolve,
// fade and dip is one candidate (the edit at its middle, the pictures before and after it)
// with no hard cut inside it, follows the three behaviours like a cut, and goes with the
// setting "Find dissolves and fades".

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TransitionEdit.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Prefs.h"

namespace fs = std::filesystem;

namespace {

bool pumpUntilDone(const std::function<bool()>& done, double seconds = 300) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    XMain::processPending(0.05);
  }
  return true;
}

class TransitionCutsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    edit_ = transitionEdit(&why);
    if (!edit_) GTEST_SKIP() << why;
    std::string pattern = (fs::temp_directory_path() / "vexlo-transitions-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
    XMain::markCurrentThreadAsMain();
  }
  void TearDown() override {
    if (!edit_) return;
    Vexlo::abortAnalysis();
    pumpUntilDone([] { return Vexlo::waitForRunsToEnd(0); }, 60);
    Vexlo::resetForTests();
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void analyse() {
    const fs::path video = dir_ / "edit.mp4";
    fs::copy_file(edit_->file, video, fs::copy_options::overwrite_existing);
    Vexlo::setVideoUrl(video);
    Vexlo::setSourceVideoUrl(video);
    std::atomic<bool> done{false};
    ASSERT_TRUE(Vexlo::startAnalysis(nullptr, [&done] {
      done = true;
      XMain::execute(true, [] {});
    }));
    ASSERT_TRUE(pumpUntilDone([&] { return done.load(); }));
  }

  static std::vector<VexloCutRef> transitions() {
    std::vector<VexloCutRef> out;
    for (const VexloCutRef& c : Vexlo::cuts())
      if (c->transition) out.push_back(c);
    return out;
  }
  static std::vector<std::int64_t> hardCutFrames() {
    std::vector<std::int64_t> out;
    for (const VexloCutRef& c : Vexlo::cuts())
      if (!c->transition) out.push_back(std::llround(c->time * 24));
    return out;
  }

  std::optional<TransitionEdit> edit_;
  fs::path dir_;
};

TEST_F(TransitionCutsTest, EachTransitionIsOneCandidateWithNoCutInside) {
  analyse();
  const std::vector<VexloCutRef> found = transitions();
  ASSERT_EQ(found.size(), edit_->spans.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const TransitionSpan& span = *found[k]->transition;
    SCOPED_TRACE(edit_->spans[k].kind);
    EXPECT_EQ(transitionKey(span.kind), edit_->spans[k].kind);
    EXPECT_NEAR(double(span.first), double(edit_->spans[k].first), 2.0);
    EXPECT_NEAR(double(span.last), double(edit_->spans[k].last), 2.0);
    // The candidate stands for the edit at the middle; its pictures are the frames around
    // the span.
    EXPECT_DOUBLE_EQ(found[k]->time, double(span.middle()) / 24);
    EXPECT_DOUBLE_EQ(found[k]->currentPictureTime(24), double(span.last + 1) / 24);
    EXPECT_DOUBLE_EQ(found[k]->previousPictureTime(24), double(span.first - 1) / 24);
    for (const std::int64_t cut : hardCutFrames())
      EXPECT_FALSE(cut >= span.first && cut <= span.last + 1) << "a cut inside at " << cut;
  }
  // The hard cuts around them stay, the one two frames after a dissolve too.
  const std::vector<std::int64_t> cuts = hardCutFrames();
  for (const std::int64_t cut : {std::int64_t(108), std::int64_t(278)})
    EXPECT_NE(std::find(cuts.begin(), cuts.end(), cut), cuts.end()) << cut;
  // The list is in time order, transitions among the cuts.
  const std::vector<VexloCutRef> all = Vexlo::cuts();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const VexloCutRef& a, const VexloCutRef& b) { return a->time < b->time; }));
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(60));
  for (const VexloCutRef& t : transitions())
    EXPECT_TRUE(t->currentFrameImage() && t->previousFrameImage()) << "the pictures arrive";
}

TEST_F(TransitionCutsTest, ATransitionFollowsTheBehavioursAndTheSetting) {
  analyse();
  const std::size_t shots = Vexlo::segments().size();
  const VexloCutRef dissolve = transitions().at(1);
  const std::int64_t middle = dissolve->transition->middle();
  // In force: the edit at its middle divides two clips.
  const auto startsAt = [](std::int64_t frame) {
    for (const QXTimeRange& r : Vexlo::segments())
      if (std::llround(r.i * 24) == frame) return true;
    return false;
  };
  EXPECT_TRUE(startsAt(middle));
  dissolve->behaviour = VexloCut::Behaviour::forceNotCut;
  EXPECT_EQ(Vexlo::segments().size(), shots - 1);
  EXPECT_FALSE(startsAt(middle));
  dissolve->behaviour = VexloCut::Behaviour::forceCut;
  EXPECT_EQ(Vexlo::segments().size(), shots);

  // Off: no transitions, and the cuts they absorbed are back; on again without a new
  // analysis: the same transitions.
  const std::size_t cutsWith = hardCutFrames().size();
  Vexlo::updatePrefs([](VexloPrefs& p) { p.analysis.findTransitions = false; });
  Vexlo::computeCuts();
  EXPECT_TRUE(transitions().empty());
  EXPECT_GT(hardCutFrames().size(), cutsWith);
  Vexlo::updatePrefs([](VexloPrefs& p) { p.analysis.findTransitions = true; });
  Vexlo::computeCuts();
  EXPECT_EQ(transitions().size(), edit_->spans.size());
  EXPECT_EQ(hardCutFrames().size(), cutsWith);
}

}  // namespace
