// The FCPXML fragments: rational times on the frame grid, timebases, format names, escaping.

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "platform/fcpxml/FCPXMLUtils.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TimeCase {
  double time;
  double timebase;
  const char* expected;
};

TEST(FCPXMLUtils, GetTimeCountsWholeFramesOfTheExactFrameDuration) {
  const TimeCase cases[] = {
      {0.0, 25, "\"0s\""},
      {1.0 / 25, 25, "\"1/25s\""},
      {2.0, 25, "\"50/25s\""},
      {1001.0 / 30000, 29.97, "\"1001/30000s\""},
      {1.0 / 29.97, 29.97, "\"1001/30000s\""},
      {1.0 / (30000.0 / 1001), 30000.0 / 1001, "\"1001/30000s\""},
      {1001.0 / 24000, 24000.0 / 1001, "\"1001/24000s\""},
      {1.0 / 23.976, 23.976, "\"1001/24000s\""},
      {1.0 / 50, 50, "\"1/50s\""},
      {1.0 / 59.94, 59.94, "\"1001/60000s\""},
      {10.0, 24, "\"240/24s\""},
      // 01:00:00:00 at 29.97 non-drop: 108000 frames.
      {108000 * 1001.0 / 30000, 30000.0 / 1001, "\"108108000/30000s\""},
      // Between frames: the nearest one.
      {0.019, 25, "\"0s\""},       // 0.475 frame
      {0.021, 25, "\"1/25s\""},    // 0.525 frame
      {0.03, 25, "\"1/25s\""},     // 0.75 frame
      {0.4999, 25, "\"12/25s\""},  // 12.4975 frames
      {0.5002, 25, "\"13/25s\""},  // 12.505 frames
      {2.4, 30000.0 / 1001, "\"72072/30000s\""},  // 71.93 frames
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FCPXMLUtils::getTime(c.time, c.timebase), c.expected)
        << c.time << " s at " << c.timebase;
  }
}

TEST(FCPXMLUtils, GetTimeValueIsTheSameTextWithoutQuotes) {
  EXPECT_EQ(FCPXMLUtils::getTimeValue(1.0 / 25, 25), "1/25s");
  EXPECT_EQ(FCPXMLUtils::getTimeValue(0.0, 30000.0 / 1001), "0s");
  EXPECT_EQ(FCPXMLUtils::framesValue(-3, 25), "-3/25s");
}

TEST(FCPXMLUtils, TimebaseReadsNtscAndSimpleRates) {
  struct Case {
    double fps;
    Rational rate;
  };
  const Case cases[] = {
      {25.0, {25, 1}},
      {24.0, {24, 1}},  // 0.024 from 23.976: not NTSC
      {30.0, {30, 1}},
      {60.0, {60, 1}},
      {29.97, {30000, 1001}},
      {29.975, {30000, 1001}},  // within 0.01
      {30000.0 / 1001, {30000, 1001}},
      {23.976, {24000, 1001}},
      {23.98, {24000, 1001}},
      {47.952, {48000, 1001}},
      {59.94, {60000, 1001}},
      {119.88, {120000, 1001}},
      {12.5, {25, 2}},
      {29.95, {599, 20}},  // 0.02 from 29.97: its own rate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FCPXMLTimebase(c.fps).rate, c.rate) << c.fps;
  }
  // The stream's exact rate is kept, reduced; a decimal NTSC fraction is the NTSC rate.
  EXPECT_EQ(FCPXMLTimebase(Rational{30000, 1001}).rate, (Rational{30000, 1001}));
  EXPECT_EQ(FCPXMLTimebase(Rational{50, 2}).rate, (Rational{25, 1}));
  EXPECT_EQ(FCPXMLTimebase(Rational{2997, 100}).rate, (Rational{30000, 1001}));
  EXPECT_EQ(FCPXMLTimebase(Rational{24, 1}).rate, (Rational{24, 1}));
}

TEST(FCPXMLUtils, UnusableTimebaseStillGivesValidTimes) {
  for (double fps : {0.0, -25.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(FCPXMLUtils::getTimeValue(1.5, fps), "1500/1000s") << fps;
  }
  EXPECT_EQ(FCPXMLUtils::getTimeValue(std::numeric_limits<double>::quiet_NaN(), 25), "0s");
}

TEST(FCPXMLUtils, GetFormatNamesFinalCutProPresetsOnly) {
  struct Case {
    double fps;
    int width, height;
    const char* expected;
  };
  const Case cases[] = {
      {25, 1920, 1080, "FFVideoFormat1080p25"},
      {29.97, 1920, 1080, "FFVideoFormat1080p2997"},
      {23.976, 1920, 1080, "FFVideoFormat1080p2398"},
      {24, 1920, 1080, "FFVideoFormat1080p24"},
      {50, 1920, 1080, "FFVideoFormat1080p50"},
      {59.94, 1920, 1080, "FFVideoFormat1080p5994"},
      {30000.0 / 1001, 1280, 720, "FFVideoFormat720p2997"},
      {25, 3840, 2160, "FFVideoFormat3840x2160p25"},
      {29.97, 640, 360, "FFVideoFormat640x360p2997"},
      // No preset: Final Cut Pro writes no name and reads width, height and frameDuration.
      {30, 1080, 1920, ""},
      {24, 480, 204, ""},
      {15, 1920, 1080, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FCPXMLUtils::getFormat(c.fps, c.width, c.height), c.expected)
        << c.fps << " " << c.width << "x" << c.height;
  }
  EXPECT_EQ(FCPXMLUtils::getFormat(25), "FFVideoFormat1080p25");
}

TEST(FCPXMLUtils, EscapeKeepsAnyNameWellFormed) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<cut>", "&lt;cut&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&apos;s"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC"},
      // Bytes that are not UTF-8 (a Latin-1 file name) and controls XML cannot carry.
      {"Caf\xE9.mov", "Caf\xEF\xBF\xBD.mov"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"a\x01" "b\x1F", "ab"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FCPXMLUtils::escape(c.text), c.expected) << c.text;
  }
}

TEST(FCPXMLUtils, MarkerLastsOneFrame) {
  EXPECT_EQ(FCPXMLUtils::getMarker(2.0, 25, "Cut at 50", false, std::nullopt),
            "<marker start=\"50/25s\" duration=\"1/25s\" value=\"Cut at 50\"/>\n");
  EXPECT_EQ(FCPXMLUtils::getMarker(1.0, 30000.0 / 1001, "A & B", true, FCPXMLEvid{"x<y"}),
            "<marker start=\"30030/30000s\" duration=\"1001/30000s\" value=\"A &amp; B\" "
            "completed=\"0\" note=\"x&lt;y\"/>\n");
}

TEST(FCPXMLUtils, AssetDescribesSoundOnlyWhenTheFileHasIt) {
  const auto asset = [](std::optional<bool> hasAudio) {
    return FCPXMLUtils::getAsset("A", "clip.mov", "/media/clip.mov", 0.0, 4.0, hasAudio, true, 2,
                                 48000, "", false, 25, std::string("F"));
  };
  EXPECT_EQ(asset(true),
            "<asset id=\"A\" name=\"clip.mov\" src=\"file:///media/clip.mov\" start=\"0s\" "
            "duration=\"100/25s\" hasVideo=\"1\" format=\"F\" hasAudio=\"1\" audioSources=\"1\" "
            "audioChannels=\"2\" audioRate=\"48000\"/>\n");
  const std::string silent = asset(false);
  EXPECT_THAT(silent, Not(HasSubstr("hasAudio")));
  EXPECT_THAT(silent, Not(HasSubstr("audio")));
  // Absent: the audio attributes without the claim.
  EXPECT_THAT(asset(std::nullopt), AllOf(Not(HasSubstr("hasAudio")), HasSubstr("audioRate")));
}

TEST(FCPXMLUtils, AssetSourceIsAPercentEncodedFileUrl) {
  const std::string asset = FCPXMLUtils::getAsset(
      "A", "x", "/media/My Films/Caf\xC3\xA9 & Co.mov", 0.0, 1.0, false, false, 2, 48000, "",
      false, 25, std::nullopt);
  EXPECT_THAT(asset, HasSubstr("src=\"file:///media/My%20Films/Caf%C3%A9%20%26%20Co.mov\""));
  EXPECT_THAT(asset, Not(HasSubstr("hasVideo")));
  // A URL given as such is kept.
  EXPECT_THAT(FCPXMLUtils::getAsset("A", "x", "file:///a%20b.mov", 0.0, 1.0, false, false, 2,
                                    48000, "", false, 25),
              HasSubstr("src=\"file:///a%20b.mov\""));
}

TEST(FCPXMLUtils, AttachedClipsMeetWithoutGapOrOverlap) {
  // Start and end are rounded separately: a shared boundary is one frame for both clips.
  const std::string first = FCPXMLUtils::getAttachedClip(
      "c", 0, "A", 0.0, 0.5002, 10.0, 25, "Dialogue", std::nullopt, std::nullopt, "", false, 0);
  const std::string second = FCPXMLUtils::getAttachedClip(
      "c", 0, "A", 0.5002, 1.0, 10.5002, 25, "Dialogue", std::nullopt, std::nullopt, "", false, 0);
  EXPECT_EQ(first,
            "<asset-clip ref=\"A\" offset=\"0s\" name=\"c\" start=\"250/25s\" duration=\"13/25s\" "
            "audioRole=\"Dialogue\"/>\n");
  EXPECT_EQ(second,
            "<asset-clip ref=\"A\" offset=\"13/25s\" name=\"c\" start=\"263/25s\" "
            "duration=\"12/25s\" audioRole=\"Dialogue\"/>\n");
}

TEST(FCPXMLUtils, AttachedClipLaneAndChannelSources) {
  const std::string onLane = FCPXMLUtils::getAttachedClip(
      "c", 1, "A", 0.0, 1.0, 0.0, 25, "", std::nullopt, std::string("F"), "", false, 0);
  EXPECT_THAT(onLane, HasSubstr(" lane=\"1\""));
  EXPECT_THAT(onLane, HasSubstr(" format=\"F\""));
  EXPECT_THAT(onLane, Not(HasSubstr("audioRole")));

  const std::string withSources = FCPXMLUtils::getAttachedClip(
      "c", 0, "A", 0.0, 1.0, 0.0, 25, "Dialogue", std::string("Music"), std::nullopt,
      FCPXMLUtils::getMarker(0.4, 25, "m", false, std::nullopt), true, 2);
  EXPECT_EQ(withSources,
            "<asset-clip ref=\"A\" offset=\"0s\" name=\"c\" start=\"0s\" duration=\"25/25s\" "
            "audioRole=\"Dialogue\">\n"
            "<marker start=\"10/25s\" duration=\"1/25s\" value=\"m\"/>\n"
            "<audio-channel-source srcCh=\"1, 2\" role=\"Music\"/>\n"
            "</asset-clip>\n");
}

TEST(FCPXMLUtils, AssetClipInAnEventOrOnAStoryline) {
  const std::string browser = FCPXMLUtils::getAssetClip(
      "n", "A", 5.0, 9.0, 5.0, 25, 4.0, "dialogue", "F", "",
      std::vector<std::string>{"cuts", "a&b"}, true);
  EXPECT_EQ(browser,
            "<asset-clip ref=\"A\" name=\"n\" start=\"125/25s\" duration=\"100/25s\" format=\"F\" "
            "tcFormat=\"NDF\" audioRole=\"dialogue\">\n"
            "<keyword start=\"125/25s\" duration=\"100/25s\" value=\"cuts, a&amp;b\"/>\n"
            "</asset-clip>\n");
  const std::string onStoryline = FCPXMLUtils::getAssetClip(
      "n", "A", 1.0, 3.0, 5.0, 25, 4.0, "", "", "", std::nullopt, false);
  EXPECT_EQ(onStoryline,
            "<asset-clip ref=\"A\" offset=\"25/25s\" name=\"n\" start=\"125/25s\" "
            "duration=\"50/25s\" tcFormat=\"NDF\"/>\n");
  // Drop frame shows only at the rates that have it.
  EXPECT_THAT(FCPXMLUtils::getAssetClip("n", "A", 0, 1, 0, 29.97, 1, "", "", "", std::nullopt,
                                        true, true),
              HasSubstr("tcFormat=\"DF\""));
  EXPECT_THAT(FCPXMLUtils::getAssetClip("n", "A", 0, 1, 0, 25, 1, "", "", "", std::nullopt, true,
                                        true),
              HasSubstr("tcFormat=\"NDF\""));
}

TEST(FCPXMLUtils, DocumentIsIndentedAndItsCommentStaysAComment) {
  const std::string library = FCPXMLUtils::getLibraryWithAssets(
      "E", FCPXMLUtils::getAssetClip("n", "A", 0, 1, 0, 25, 1, "", "", "", std::nullopt, true));
  const std::string xml =
      FCPXMLUtils::getXML("<format id='F'/>\n", library, "credit -- build 1\nnext-");
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE fcpxml>\n"
            "\n"
            "<!-- credit - - build 1 next- -->\n"
            "<fcpxml version=\"1.8\">\n"
            "    <resources>\n"
            "        <format id='F'/>\n"
            "    </resources>\n"
            "    <library>\n"
            "        <event name=\"E\">\n"
            "            <asset-clip ref=\"A\" name=\"n\" start=\"0s\" duration=\"25/25s\" "
            "tcFormat=\"NDF\"/>\n"
            "        </event>\n"
            "    </library>\n"
            "</fcpxml>\n");
  EXPECT_THAT(FCPXMLUtils::getXML("", "", ""), Not(HasSubstr("<!--")));
}

TEST(FCPXMLUtils, LibraryHoldsTheBrowserClipAndTheProject) {
  const std::string library = FCPXMLUtils::getLibrary("E", "<asset-clip/>", "P", 4.0, 25, "F",
                                                      "<gap/>");
  EXPECT_EQ(library,
            "<library>\n<event name=\"E\">\n<asset-clip/>\n<project name=\"P\">\n"
            "<sequence format=\"F\" duration=\"100/25s\" tcStart=\"0s\" tcFormat=\"NDF\" "
            "audioLayout=\"stereo\" audioRate=\"48k\">\n<spine>\n<gap/>\n</spine>\n</sequence>\n"
            "</project>\n</event>\n</library>\n");
}

}  // namespace
