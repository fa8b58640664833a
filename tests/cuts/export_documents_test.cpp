// The export documents built from plain values: cut frames, clip ranges, the format element,
// the file name, the write, and golden copies of both documents.

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureCatalog.h"
#include "cuts/VexloExport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr double kNtsc = 30000.0 / 1001;

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vexlo-export-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> allMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

ExportMedia media25() {
  ExportMedia media;
  media.videoUrl = "/media/Holiday Films/beach.mov";
  media.sourceVideoUrl = media.videoUrl;
  media.fps = 25;
  media.rate = {25, 1};
  media.duration = 8.0;  // 200 frames
  media.startTime = 0;
  media.width = 1920;
  media.height = 1080;
  media.hasAudio = true;
  return media;
}

// 300 frames at 29.97 starting at 01:00:00:00 non-drop (108000 frames).
ExportMedia mediaNtscWithTimecode() {
  ExportMedia media;
  media.videoUrl = "/media/Interview/take 2.mp4";
  media.sourceVideoUrl = media.videoUrl;
  media.fps = kNtsc;
  media.rate = {30000, 1001};
  media.duration = 300 / kNtsc;
  media.startTime = 108000 * 1001.0 / 30000;
  media.width = 1280;
  media.height = 720;
  media.hasAudio = true;
  return media;
}

TEST(VexloExport, FrameIndexRoundsHalfDown) {
  struct Case {
    double time, fps;
    int frame;
  };
  const Case cases[] = {
      {2.0, 25, 50},
      {0.5, 25, 12},     // 12.5 frames: exactly half goes down
      {0.5002, 25, 13},  // 12.505 frames
      {0.0, 25, 0},
      {0.02, 25, 0},     // 0.5 frame
      {0.0396, 25, 1},   // 0.99 frame
      {72 / kNtsc, kNtsc, 72},
      {440 / kNtsc, kNtsc, 440},
      {1001.0 / 24000 * 7, 24000.0 / 1001, 7},
      {1.0 / 3, 30, 10},
      {-0.04, 25, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VexloExport::frameIndex(c.time, c.fps), c.frame) << c.time << " s at " << c.fps;
  }
}

TEST(VexloExport, MarkersSitOnTheCutFramesInTheGivenOrder) {
  // Score order, not time order: the list keeps it.
  const std::string markers = VexloExport::markerList({2.0, 0.5, 0.5002}, 25);
  EXPECT_EQ(markers,
            "<marker start=\"50/25s\" duration=\"1/25s\" value=\"Cut at 50\"/>\n"
            "<marker start=\"12/25s\" duration=\"1/25s\" value=\"Cut at 12\"/>\n"
            "<marker start=\"13/25s\" duration=\"1/25s\" value=\"Cut at 13\"/>\n");
  EXPECT_EQ(VexloExport::markerList({}, 25), "");
}

TEST(VexloExport, MarkersOfAFileWithAStartTimecodeAreInItsTimecode) {
  const double start = 108000 * 1001.0 / 30000;
  const std::string markers = VexloExport::markerList({72 / kNtsc}, kNtsc, start);
  // Frame 108000 + 72, still valued by the frame counted from the start of the file.
  EXPECT_EQ(markers,
            "<marker start=\"108180072/30000s\" duration=\"1001/30000s\" value=\"Cut at 72\"/>\n");
}

struct SegmentsCase {
  const char* what;
  std::vector<double> cuts;  // frames at 25 fps
  std::vector<std::pair<int, int>> ranges;  // frames; the last end is the duration
};

TEST(VexloExport, SegmentsRunFromCutFrameToCutFrameWithoutGaps) {
  const double fps = 25, duration = 4.0;  // 100 frames
  const SegmentsCase cases[] = {
      {"no cut", {}, {{0, 100}}},
      {"two cuts", {25, 50}, {{0, 25}, {25, 50}, {50, 100}}},
      {"unsorted", {50, 25}, {{0, 25}, {25, 50}, {50, 100}}},
      {"cut on frame 0", {0}, {{0, 100}}},
      {"cut on frame 1", {1}, {{0, 1}, {1, 100}}},
      {"cut in the last frame", {99}, {{0, 99}, {99, 100}}},
      {"cut at the end", {100}, {{0, 100}}},
      {"cut past the end", {130}, {{0, 100}}},
      {"negative cut", {-3}, {{0, 100}}},
      {"two cuts on one frame", {25, 25}, {{0, 25}, {25, 100}}},
      {"times rounding to one frame", {25, 25.2}, {{0, 25}, {25, 100}}},
  };
  for (const auto& c : cases) {
    std::vector<double> times;
    for (double frame : c.cuts) times.push_back(frame / fps);
    const auto ranges = VexloExport::segments(times, 0.0, duration, fps);
    ASSERT_EQ(ranges.size(), c.ranges.size()) << c.what;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      EXPECT_DOUBLE_EQ(ranges[k].i, c.ranges[k].first / fps) << c.what << " range " << k;
      EXPECT_DOUBLE_EQ(ranges[k].o, c.ranges[k].second / fps) << c.what << " range " << k;
      if (k > 0) {
        EXPECT_EQ(ranges[k].i, ranges[k - 1].o) << c.what;
      }
    }
  }
}

TEST(VexloExport, SegmentsAreInTimecodeSeconds) {
  const ExportMedia media = mediaNtscWithTimecode();
  const auto ranges =
      VexloExport::segments({150 / kNtsc, 72 / kNtsc}, media.startTime, media.duration, kNtsc);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].i, media.startTime);
  EXPECT_DOUBLE_EQ(ranges[0].o, media.startTime + 72 / kNtsc);
  EXPECT_DOUBLE_EQ(ranges[1].o, media.startTime + 150 / kNtsc);
  EXPECT_EQ(ranges[2].o, media.startTime + media.duration);
  EXPECT_TRUE(VexloExport::segments({1.0}, 0.0, 0.0, 25).empty());
}

TEST(VexloExport, TimelineClipsCoverEachShotFromItsCutFrame) {
  const ExportMedia media = mediaNtscWithTimecode();
  const auto ranges =
      VexloExport::segments({72 / kNtsc, 150 / kNtsc}, media.startTime, media.duration, kNtsc);
  const std::string xml = VexloExport::timelineDocument(media, ranges, "");
  // Storyline positions from 0, source positions from the start timecode, durations in frames.
  EXPECT_THAT(allMatches(xml, "<asset-clip [^>]*offset=\"([^\"]*)\""),
              ElementsAre("0s", "72072/30000s", "150150/30000s"));
  EXPECT_THAT(allMatches(xml, "<asset-clip [^>]*offset=[^>]*start=\"([^\"]*)\""),
              ElementsAre("108108000/30000s", "108180072/30000s", "108258150/30000s"));
  EXPECT_THAT(allMatches(xml, "<asset-clip [^>]*offset=[^>]*duration=\"([^\"]*)\""),
              ElementsAre("72072/30000s", "78078/30000s", "150150/30000s"));
  EXPECT_THAT(xml, HasSubstr("<sequence format=\"Vexlo_RefTimelineFormat\" "
                             "duration=\"300300/30000s\""));
}

TEST(VexloExport, TimelineWithoutCutsIsTheWholeVideo) {
  const ExportMedia media = media25();
  const std::string xml = VexloExport::timelineDocument(
      media, VexloExport::segments({}, 0.0, media.duration, 25), "");
  EXPECT_THAT(allMatches(xml, "(<asset-clip [^>]*offset=[^>]*>)"),
              ElementsAre("<asset-clip ref=\"Vexlo_RefAssetClip\" offset=\"0s\" name=\"beach.mov\" "
                          "start=\"0s\" duration=\"200/25s\" audioRole=\"dialogue\"/>"));
}

TEST(VexloExport, MarkersDocumentStartsAtTheFileTimecode) {
  const ExportMedia media = mediaNtscWithTimecode();
  const std::string xml = VexloExport::markersDocument("take 2.mp4", {72 / kNtsc}, kNtsc, media);
  EXPECT_THAT(xml, HasSubstr("<asset id=\"Vexlo_RefAssetClip\" name=\"take 2.mp4\" "
                             "src=\"file:///media/Interview/take%202.mp4\" "
                             "start=\"108108000/30000s\" duration=\"300300/30000s\""));
  EXPECT_THAT(xml, HasSubstr("<asset-clip ref=\"Vexlo_RefAssetClip\" name=\"take 2.mp4\" "
                             "start=\"108108000/30000s\" duration=\"300300/30000s\""));
  EXPECT_THAT(xml, HasSubstr("<marker start=\"108180072/30000s\" duration=\"1001/30000s\" "
                             "value=\"Cut at 72\"/>"));
  EXPECT_THAT(xml, HasSubstr("<event name=\"Vexlo Assets\">"));
  EXPECT_THAT(xml, HasSubstr("audioRole=\"dialogue\""));
}

TEST(VexloExport, AFileWithoutSoundClaimsNone) {
  ExportMedia media = media25();
  media.hasAudio = false;
  const std::string markers = VexloExport::markersDocument("beach.mov", {2.0}, 25, media);
  const std::string timeline = VexloExport::timelineDocument(
      media, VexloExport::segments({2.0}, 0.0, media.duration, 25), "");
  for (const std::string& xml : {markers, timeline}) {
    EXPECT_THAT(xml, Not(HasSubstr("hasAudio")));
    EXPECT_THAT(xml, Not(HasSubstr("audioRate=\"48000\"")));
    EXPECT_THAT(xml, Not(HasSubstr("audioRole")));
  }
}

// The sound as the file has it, in both documents, with one spelling of the role.
TEST(VexloExport, BothDocumentsStateTheFilesOwnSound) {
  struct Case {
    const char* fixture;
    const char* attributes;
  };
  const Case cases[] = {
      {"h264_25_44k_mono.mp4", "audioChannels=\"1\" audioRate=\"44100\""},
      {"h264_25.mp4", "audioChannels=\"2\" audioRate=\"48000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path video = fixturePath(c.fixture);
    const std::optional<ExportMedia> media = ExportMedia::fromFile(video, video);
    ASSERT_TRUE(media);
    ASSERT_TRUE(media->hasAudio);
    const std::string markers = VexloExport::markersDocument(c.fixture, {1.2}, 25, *media);
    const std::string timeline = VexloExport::timelineDocument(
        *media, VexloExport::segments({1.2}, 0.0, media->duration, 25), "");
    for (const std::string& xml : {markers, timeline}) {
      EXPECT_THAT(xml, HasSubstr(c.attributes));
      EXPECT_THAT(xml, HasSubstr("audioRole=\"dialogue\""));
      EXPECT_THAT(xml, Not(HasSubstr("Dialogue")));
    }
  }
}

TEST(VexloExport, FormatElementCarriesTheVideoSize) {
  ExportMedia media = media25();
  EXPECT_EQ(VexloExport::formatElement(media),
            "<format id='Vexlo_RefTimelineFormat' name='FFVideoFormat1080p25' "
            "frameDuration=\"1/25s\" width='1920' height='1080'/>\n");
  media.width = 3840;
  media.height = 2160;
  EXPECT_EQ(VexloExport::formatElement(media),
            "<format id='Vexlo_RefTimelineFormat' name='FFVideoFormat3840x2160p25' "
            "frameDuration=\"1/25s\" width='3840' height='2160'/>\n");
  // Portrait has no preset name: the attributes say it all.
  media.width = 1080;
  media.height = 1920;
  media.fps = 30;
  media.rate = {30, 1};
  EXPECT_EQ(VexloExport::formatElement(media),
            "<format id='Vexlo_RefTimelineFormat' frameDuration=\"1/30s\" width='1080' "
            "height='1920'/>\n");
  // Without the exact rate the analysis' fps gives it.
  media = mediaNtscWithTimecode();
  media.rate = {};
  EXPECT_THAT(VexloExport::formatElement(media),
              HasSubstr("name='FFVideoFormat720p2997' frameDuration=\"1001/30000s\""));
}

TEST(VexloExport, ExportUrlIsBesideTheVideo) {
  EXPECT_EQ(VexloExport::exportUrl(fs::path("/a/b/clip.mov")), fs::path("/a/b/clip.fcpxml"));
  EXPECT_EQ(VexloExport::exportUrl(fs::path("/a/My Clip.final.mp4")),
            fs::path("/a/My Clip.final.fcpxml"));
  EXPECT_EQ(VexloExport::exportUrl(fs::path("/a/clip")), fs::path("/a/clip.fcpxml"));
  EXPECT_EQ(VexloExport::exportUrl(std::nullopt), std::nullopt);
  EXPECT_EQ(VexloExport::exportUrl(fs::path()), std::nullopt);
  // The video's own name: the writer refuses it by identity and says so (CliTest).
  EXPECT_EQ(VexloExport::exportUrl(fs::path("/a/clip.fcpxml")), fs::path("/a/clip.fcpxml"));
}

TEST(VexloExport, WriteDocumentReportsWhetherTheFileWasWritten) {
  TempDir dir;
  const fs::path url = dir.path() / "clip.fcpxml";
  ASSERT_TRUE(VexloExport::writeDocument("<first/>\n", url));
  EXPECT_EQ(readFile(url), "<first/>\n");
  ASSERT_TRUE(VexloExport::writeDocument("<second/>\n", url));
  EXPECT_EQ(readFile(url), "<second/>\n");

  EXPECT_FALSE(VexloExport::writeDocument("<x/>\n", dir.path() / "missing" / "clip.fcpxml"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // Something that is not a file stands where the document would go: left as it was.
  const fs::path taken = dir.path() / "taken.fcpxml";
  fs::create_directory(taken);
  std::ofstream(taken / "inside.txt") << "keep";
  EXPECT_FALSE(VexloExport::writeDocument("<x/>\n", taken));
  EXPECT_EQ(readFile(taken / "inside.txt"), "keep");
  EXPECT_EQ(readFile(url), "<second/>\n");
}

// The golden copies keep the text of both documents stable. VEXLO_UPDATE_GOLDEN=1 rewrites them.
void expectGolden(const std::string& name, const std::string& text) {
  const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / name;
  if (std::getenv("VEXLO_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << text;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden;
  EXPECT_EQ(text, readFile(golden)) << "differs from " << golden;
}

std::string goldenMarkers() {
  ExportMedia media = media25();
  media.startTime = 3600.0;  // 01:00:00:00
  return VexloExport::markersDocument("beach.mov", {2.0, 0.5, 5.52}, 25, media);
}

std::string goldenTimeline() {
  const ExportMedia media = mediaNtscWithTimecode();
  return VexloExport::timelineDocument(
      media,
      VexloExport::segments({72 / kNtsc, 150 / kNtsc}, media.startTime, media.duration, kNtsc),
      "Cuts found by Vexlo - Build: 0.1.0 (golden)");
}

TEST(VexloExport, MarkersDocumentMatchesItsGoldenCopy) {
  expectGolden("markers.fcpxml", goldenMarkers());
}

TEST(VexloExport, TimelineDocumentMatchesItsGoldenCopy) {
  expectGolden("timeline.fcpxml", goldenTimeline());
}

// Decimal comma for C++ streams, whatever the C library has installed.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(VexloExport, NumbersDoNotDependOnTheUserLocale) {
  const std::string markers = goldenMarkers();
  const std::string timeline = goldenTimeline();
  const std::string format = VexloExport::formatElement(mediaNtscWithTimecode());

  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const std::locale previous = std::locale();
  bool germanC = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name)) {
      germanC = std::string(std::localeconv()->decimal_point) == ",";
      break;
    }
  }
  std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  if (!germanC) std::cout << "[ note ] de_DE is not installed: C++ streams only\n";

  const std::string markersThere = goldenMarkers();
  const std::string timelineThere = goldenTimeline();
  const std::string formatThere = VexloExport::formatElement(mediaNtscWithTimecode());

  std::locale::global(previous);
  std::setlocale(LC_ALL, previousC.c_str());
  EXPECT_EQ(markersThere, markers);
  EXPECT_EQ(timelineThere, timeline);
  EXPECT_EQ(formatThere, format);
}

}  // namespace
