// Files that are not readable movies: every operation answers absent, false, zero or
// empty, at once. And an awkward but valid path works like any other.

#include <gtest/gtest.h>

#include "media_support.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MU.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace {

namespace fs = std::filesystem;

class BadInput : public ::testing::TestWithParam<std::string> {};

TEST_P(BadInput, EveryOperationAnswersEmpty) {
  // The name "missing.mp4" maps to a path in the fixture directory that does not exist, instead of
  // going through requireFixture. The missing-file case therefore runs through the same
  // expectations as the damaged files.
  const fs::path path = GetParam() == "missing.mp4" ? fixtureDir() / "no such file.mp4"
                                                    : requireFixture(GetParam());
  EXPECT_EQ(MU::getVideoDuration(path), 0.0);
  EXPECT_EQ(MU::getVideoStartTime(path), 0.0);
  EXPECT_FALSE(MU::getFrameRate(path));
  EXPECT_FALSE(MU::getExactFrameRate(path));
  EXPECT_FALSE(MU::getVideoInfo(path));
  // Two different times are asked, so an answer that only covers time zero would not pass.
  EXPECT_FALSE(MU::getFrameImage(path, 0));
  EXPECT_FALSE(MU::getFrameImage(path, 1));
  EXPECT_FALSE(MU::isAVC(path));

  // Building the generator on an unreadable file must not throw. It only reports itself invalid.
  QXMovieUtilsImageGenerator g(AVAsset::assetWithURL(path), std::nullopt);
  EXPECT_FALSE(g.isValid());
  EXPECT_EQ(g.frameCount(), 0);
  // An invalid generator must give the value-initialised Rational, not a guessed rate.
  EXPECT_EQ(g.frameRate(), Rational{});
  EXPECT_FALSE(g.image(0));
  EXPECT_FALSE(g.image(0.5));

  // The conversion must fail and leave the scratch directory empty, so no partial output file may
  // remain.
  ScratchDir dir("bad");
  EXPECT_FALSE(MU::convertToProRes422Sync(path, dir / "x.mov"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Each test name is the file name with every non-alphanumeric character replaced by '_'. For
// example, "audio_only.m4a" becomes "audio_only_m4a".
INSTANTIATE_TEST_SUITE_P(Files, BadInput,
                         ::testing::Values("empty.mp4", "truncated.mp4", "truncated_noindex.mp4",
                                           "text.mp4", "audio_only.m4a", "missing.mp4",
                                           "h264_no_sample_sizes.mp4"),
                         [](const auto& p) {
                           std::string n = p.param;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

// The fixture directory exists but is not a file. It must be refused like a missing one, and audio
// extraction must report failure for it.
TEST(BadInput, AFolderIsNotAMovie) {
  EXPECT_FALSE(MU::getVideoInfo(fixtureDir()));
  EXPECT_FALSE(MU::getFrameImage(fixtureDir(), 0));
  EXPECT_FALSE(MU::extractAudio(fixtureDir(), fs::temp_directory_path() / "vexlo-never.wav"));
}

// audio_only.m4a answers empty to every video question above, yet its sound can still be
// extracted.
TEST(BadInput, AudioOnlyFileStillGivesItsSound) {
  ScratchDir dir("audio-only");
  EXPECT_TRUE(MU::extractAudio(requireFixture("audio_only.m4a"), dir / "a.wav"));
}

TEST(AwkwardPath, SpacesAndNonAsciiCharactersWork) {
  // The escaped bytes put non-ASCII characters in the file name, which sits in a folder whose name
  // has spaces.
  const fs::path path = requireFixture("dir with spaces/vid\xc3\xa9o \xc3\xbc.mp4");
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");  // it is a copy of this one
  const auto read = MU::getVideoInfo(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->frameCount, info.frames);
  EXPECT_TRUE(MU::isAVC(path));
  // decodeFrameIndex reads the index painted into the picture, so this checks that the image
  // really is frame 55.
  const auto image = MU::getFrameImage(path, frameTime(info, 55));
  ASSERT_TRUE(image);
  EXPECT_EQ(decodeFrameIndex(*image), 55);

  ScratchDir dir("awkward path");
  // The output names carry spaces, an apostrophe and accented letters, so writing to awkward paths
  // is covered too.
  const fs::path dst = dir / "copie à l'été.mov";
  EXPECT_TRUE(MU::convertToProRes422Sync(path, dst));
  EXPECT_EQ(MU::getVideoInfo(dst)->frameCount, info.frames);
  EXPECT_TRUE(MU::extractAudio(path, dir / "son été.wav"));
}

// A relative name that starts like a URL is a file, not a protocol.
TEST(AwkwardPath, AColonInTheNameIsNotAProtocol) {
  ScratchDir dir("colon");
  fs::copy_file(requireFixture("h264_nocut.mp4"), dir / "http:clip.mp4");
  const fs::path before = fs::current_path();
  // Inside the scratch directory, "http:clip.mp4" is a relative path to the copy. The old working
  // directory is restored before any ASSERT can end the test early.
  fs::current_path(dir.path());
  const auto read = MU::getVideoInfo("http:clip.mp4");
  const auto image = MU::getFrameImage("http:clip.mp4", 0);
  fs::current_path(before);
  ASSERT_TRUE(read);
  // This is the frame count expected of the copied h264_nocut.mp4.
  EXPECT_EQ(read->frameCount, 40);
  EXPECT_TRUE(image);
}

}  // namespace
