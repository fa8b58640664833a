// Gradual transitions: the detector on an edit of real footage made with the ffmpeg command
// (dissolves, fades, dips beside hard cuts, a pan, a zoom and a flash that are none), with
// both methods, and on frame tones made from pictures where one case needs one picture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TransitionEdit.h"
#include "analysis/FrameTones.h"
#include "analysis/QXMovieAnalysis.h"
#include "analysis/TransitionDetector.h"

namespace {

std::string describe(const std::vector<TransitionSpan>& spans) {
  std::string text;
  for (const TransitionSpan& s : spans)
    text += std::string(transitionKey(s.kind)) + " " + std::to_string(s.first) + "-" +
            std::to_string(s.last) + "; ";
  return text;
}

// Every labelled span found with its kind within 2 frames at either end, nothing else found,
// and no span over a hard cut, the pan, the zoom or the flash.
void expectSpansOf(const TransitionEdit& edit, const std::vector<TransitionSpan>& found) {
  ASSERT_EQ(found.size(), edit.spans.size()) << describe(found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(edit.spans[i].kind + " " + std::to_string(edit.spans[i].first));
    EXPECT_EQ(transitionKey(found[i].kind), edit.spans[i].kind);
    EXPECT_NEAR(double(found[i].first), double(edit.spans[i].first), 2.0);
    EXPECT_NEAR(double(found[i].last), double(edit.spans[i].last), 2.0);
    for (const std::int64_t cut : edit.cuts) EXPECT_FALSE(found[i].contains(cut)) << cut;
    EXPECT_TRUE(found[i].last < edit.panFirst || found[i].first > edit.zoomLast) << "pan or zoom";
    EXPECT_FALSE(found[i].contains(edit.flashFirst) || found[i].contains(edit.flashLast));
  }
}

class TransitionEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    edit_ = transitionEdit(&why);
    if (!edit_) GTEST_SKIP() << why;
  }
  std::optional<TransitionEdit> edit_;
};

TEST_F(TransitionEditTest, TheDetailedRunFindsEveryTransitionAndNothingElse) {
  QXMovieAnalysis analysis(edit_->file, std::nullopt);
  ASSERT_EQ(analysis.frameN, edit_->frames);
  EXPECT_TRUE(analysis.transitions().empty());  // before the search
  analysis.calcDifferencesFlatMultithread(2);
  analysis.findTransitions();
  expectSpansOf(*edit_, analysis.transitions());
}

TEST_F(TransitionEditTest, TheFasterRunFindsTheSame) {
  QXMovieAnalysis analysis(edit_->file, std::nullopt);
  analysis.calcDifferencesWithSkip(10, 10.0f);
  analysis.findTransitions();
  expectSpansOf(*edit_, analysis.transitions());
}

TEST_F(TransitionEditTest, AnInOutRangeLimitsTheSearch) {
  // From the middle of the 24-frame dissolve to past the dip to black: what is found lies
  // inside the range (the dissolve's second half at most), and the dip is whole.
  QXMovieAnalysis analysis(edit_->file, QXTimeRange{72.0 / 24, 170.0 / 24});
  analysis.calcDifferencesWithSkip(10, 10.0f);
  analysis.findTransitions();
  const std::vector<TransitionSpan> found = analysis.transitions();
  ASSERT_FALSE(found.empty());
  for (const TransitionSpan& s : found) EXPECT_TRUE(s.first >= 72 && s.last < 170) << describe(found);
  EXPECT_EQ(found.back().kind, TransitionKind::DipToBlack);
  EXPECT_NEAR(double(found.back().first), 132, 2);
}

// --- Tones of made pictures

// A textured picture (random blocks of 4 x 4 pixels, seeded) of 32 x 18 pixels, RGB.
std::vector<std::uint8_t> texture(unsigned seed, int shift = 0) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> blocks(16 * 6 * 3);
  for (std::uint8_t& b : blocks) b = std::uint8_t(random() % 256);
  std::vector<std::uint8_t> rgb(32 * 18 * 3);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) {
        const int bx = ((x + shift) / 4) % 16, by = y / 4 % 6;
        rgb[std::size_t((y * 32 + x) * 3 + c)] = blocks[std::size_t((by * 16 + bx) * 3 + c)];
      }
  return rgb;
}

std::vector<std::uint8_t> mix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                              double w) {
  std::vector<std::uint8_t> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    out[i] = std::uint8_t(std::lround((1 - w) * a[i] + w * b[i]));
  return out;
}

void put(FrameTones& tones, std::int64_t frame, const std::vector<std::uint8_t>& rgb) {
  tones.set(frame, *FrameTone::fromRGB(rgb.data(), 32, 18));
}

TEST(TransitionDetector, FindsAMixOfTwoPicturesOnlyWhereEveryFrameIsKnownAndNoCutIsInside) {
  const auto a = texture(1), b = texture(2), c = texture(3);
  // 20 frames of a, a 10-frame dissolve to b, 20 frames of b.
  FrameTones tones(50);
  for (int f = 0; f < 50; ++f) {
    const double w = std::clamp((f - 19) / 11.0, 0.0, 1.0);
    put(tones, f, mix(a, b, w));
  }
  std::vector<TransitionSpan> found = TransitionDetector::find(tones, 25);
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].kind, TransitionKind::Dissolve);
  EXPECT_NEAR(double(found[0].first), 20, 1);
  EXPECT_NEAR(double(found[0].last), 29, 1);

  // A frame in the middle without a tone (a frame the run did not measure): no span
  // across it.
  FrameTones gap(50);
  for (int f = 0; f < 50; ++f)
    if (f != 25) gap.set(f, *tones.get(f));
  EXPECT_TRUE(TransitionDetector::find(gap, 25).empty()) << describe(TransitionDetector::find(gap, 25));

  // The same mix with a hard cut to a third picture half way: two cuts, no dissolve.
  FrameTones cut(50);
  for (int f = 0; f < 50; ++f) {
    const double w = std::clamp((f - 19) / 11.0, 0.0, 1.0);
    put(cut, f, f < 25 ? mix(a, b, w) : mix(c, b, w));
  }
  for (const TransitionSpan& s : TransitionDetector::find(cut, 25)) EXPECT_FALSE(s.contains(25)) << describe({s});

  // No frame rate, or too few frames: nothing.
  EXPECT_TRUE(TransitionDetector::find(tones, 0).empty());
  EXPECT_TRUE(TransitionDetector::find(FrameTones(3), 25).empty());
}

TEST(TransitionDetector, APanOfOnePictureIsNoDissolve) {
  FrameTones tones(60);
  for (int f = 0; f < 60; ++f) put(tones, f, texture(7, f));  // one pixel a frame
  EXPECT_TRUE(TransitionDetector::find(tones, 25).empty()) << describe(TransitionDetector::find(tones, 25));
}

TEST(TransitionDetector, KindsOfFadesAndDips) {
  const auto a = texture(4), b = texture(5);
  const std::vector<std::uint8_t> black(32 * 18 * 3, 0), white(32 * 18 * 3, 255);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> hold;
    int holdFrames;
    bool fadeOut, fadeIn;
    TransitionKind kind;
  };
  const std::vector<Case> cases = {
      {"fade out to black", black, 30, true, false, TransitionKind::FadeOutToBlack},
      {"fade in from white", white, 30, false, true, TransitionKind::FadeInFromWhite},
      {"dip to black", black, 4, true, true, TransitionKind::DipToBlack},
      {"dip to white", white, 4, true, true, TransitionKind::DipToWhite},
      // A hold longer than a second splits the dip in two fades; the first is checked.
      {"long hold", black, 40, true, true, TransitionKind::FadeOutToBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 0; f < 15; ++f) frames.push_back(a);
    for (int f = 1; f <= 10 && c.fadeOut; ++f) frames.push_back(mix(a, c.hold, f / 11.0));
    for (int f = 0; f < c.holdFrames; ++f) frames.push_back(c.hold);
    for (int f = 1; f <= 10 && c.fadeIn; ++f) frames.push_back(mix(c.hold, b, f / 11.0));
    for (int f = 0; f < 15; ++f) frames.push_back(c.fadeIn ? b : c.hold);
    FrameTones tones(std::int64_t(frames.size()));
    for (std::size_t f = 0; f < frames.size(); ++f) put(tones, std::int64_t(f), frames[f]);
    const std::vector<TransitionSpan> found = TransitionDetector::find(tones, 25);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, c.kind) << describe(found);
    const std::int64_t first = c.fadeOut ? 15 : 15 + c.holdFrames;
    EXPECT_NEAR(double(found[0].first), double(first), 1) << describe(found);
  }
  // A cut to black and a cut back (no frames between): no transition.
  FrameTones cuts(40);
  for (int f = 0; f < 40; ++f) put(cuts, f, f < 15 ? a : f < 20 ? black : b);
  EXPECT_TRUE(TransitionDetector::find(cuts, 25).empty()) << describe(TransitionDetector::find(cuts, 25));
}

TEST(TransitionSpan, KeysTitlesAndLabels) {
  for (const TransitionKind kind :
       {TransitionKind::Dissolve, TransitionKind::FadeInFromBlack, TransitionKind::FadeInFromWhite,
        TransitionKind::FadeOutToBlack, TransitionKind::FadeOutToWhite, TransitionKind::DipToBlack,
        TransitionKind::DipToWhite})
    EXPECT_EQ(transitionKindFromKey(transitionKey(kind)), kind);
  EXPECT_EQ(transitionKindFromKey("wipe"), std::nullopt);
  EXPECT_EQ(transitionLabel({10, 21, TransitionKind::Dissolve}), "Dissolve, 12 frames");
  EXPECT_EQ(transitionLabel({10, 10, TransitionKind::DipToBlack}), "Dip to black, 1 frame");
  EXPECT_EQ((TransitionSpan{10, 21, TransitionKind::Dissolve}).middle(), 16);
}

}  // namespace
