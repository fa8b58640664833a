// The OpenTimelineIO, CMX 3600 EDL and CSV exports read back by readers of our own
// (EditListReaders.h): every labelled corpus file with its ground-truth cuts, synthesised
// rates and start timecodes (drop frame included), the drop-frame fixture, golden copies,
// awkward names and the user's locale. The clip boundaries and marker frames read back must
// be the cut frames.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EditListReaders.h"
#include "FixtureCatalog.h"
#include "cuts/VexloEditLists.h"
#include "cuts/VexloExport.h"
#include "platform/editlist/CSVWriter.h"
#include "platform/editlist/EDLWriter.h"
#include "platform/fcpxml/FCPXMLUtils.h"

using ::testing::ElementsAreArray;
using namespace editlist_test;
using Format = VexloExport::Format;
using Kind = VexloExport::Kind;

namespace {

constexpr double kNtsc = 30000.0 / 1001;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<ExportCut> cutsOnFrames(const std::vector<std::int64_t>& frames, double fps) {
  std::vector<ExportCut> cuts;
  for (std::int64_t f : frames) cuts.push_back({double(f) / fps, 5.0f, "threshold"});
  return cuts;
}

// What the documents of one video must say.
struct Expected {
  std::int64_t frameCount = 0;
  std::int64_t startFrame = 0;   // the file's start timecode as a frame number
  bool dropFrame = false;
  std::int64_t recordStart = 0;  // where the EDL's timeline starts
};

void expectOtio(const ExportMedia& media, const std::vector<std::int64_t>& cutFrames,
                const Expected& x, Rational rate, const std::string& label) {
  const double r = double(rate.num) / double(rate.den);
  const auto cuts = cutsOnFrames(cutFrames, media.fps);
  std::vector<std::int64_t> starts{0};
  for (std::int64_t c : cutFrames)
    if (c > 0 && c < x.frameCount) starts.push_back(c);

  const OtioTrack timeline =
      checkOtio(VexloExport::exportDocument(Format::otio, Kind::timeline, media, cuts, ""), r);
  std::vector<std::int64_t> positions;
  std::int64_t total = 0;
  for (std::size_t k = 0; k < timeline.sourceStarts.size(); ++k) {
    positions.push_back(timeline.sourceStarts[k] - x.startFrame);
    // Each clip ends where the next starts: the clips tile the track.
    if (k + 1 < timeline.sourceStarts.size()) {
      EXPECT_EQ(timeline.sourceStarts[k] + timeline.durations[k], timeline.sourceStarts[k + 1]) << label;
    }
    total += timeline.durations[k];
  }
  EXPECT_THAT(positions, ElementsAreArray(starts)) << label;
  EXPECT_EQ(total, x.frameCount) << label;
  EXPECT_EQ(timeline.globalStart, x.startFrame) << label;
  EXPECT_EQ(timeline.availableStart, x.startFrame) << label;
  EXPECT_EQ(timeline.availableFrames, x.frameCount) << label;
  for (const std::string& url : timeline.targetUrls)
    EXPECT_EQ(url, fu_fileURLString(media.sourceVideoUrl)) << label;

  const OtioTrack markers =
      checkOtio(VexloExport::exportDocument(Format::otio, Kind::markers, media, cuts, ""), r);
  ASSERT_EQ(markers.durations.size(), 1u) << label;
  EXPECT_EQ(markers.sourceStarts[0], x.startFrame) << label;
  EXPECT_EQ(markers.durations[0], x.frameCount) << label;
  std::vector<std::int64_t> markerFrames;
  for (std::size_t k = 0; k < markers.markerFrames.size(); ++k) {
    markerFrames.push_back(markers.markerFrames[k] - x.startFrame);
    EXPECT_EQ(markers.markerNames[k], "Cut at " + std::to_string(markerFrames.back())) << label;
  }
  EXPECT_THAT(markerFrames, ElementsAreArray(cutFrames)) << label;
}

void expectEdl(const ExportMedia& media, const std::vector<std::int64_t>& cutFrames,
               const Expected& x, Rational rate, const std::string& label) {
  const auto cuts = cutsOnFrames(cutFrames, media.fps);
  const std::string name = media.videoUrl.filename().string();
  const auto frameOf = [&](const std::string& tc) {
    const std::optional<std::int64_t> f = timecodeFrame(tc, rate);
    EXPECT_TRUE(f) << label << ": " << tc;
    EXPECT_EQ(tc.find(';') != std::string::npos, x.dropFrame) << label << ": " << tc;
    return f.value_or(-1);
  };
  std::vector<std::int64_t> starts{0};
  for (std::int64_t c : cutFrames)
    if (c > 0 && c < x.frameCount) starts.push_back(c);

  const std::string timelineText = VexloExport::exportDocument(Format::edl, Kind::timeline, media, cuts, "");
  const EdlDocument timeline = readEdl(timelineText);
  EXPECT_TRUE(timeline.problems.empty()) << label << "\n" << timelineText;
  EXPECT_EQ(timeline.title, name) << label;
  EXPECT_EQ(timeline.fcm, x.dropFrame ? "DROP FRAME" : "NON-DROP FRAME") << label;
  ASSERT_EQ(timeline.events.size(), starts.size()) << label;
  std::int64_t record = x.recordStart;
  for (std::size_t k = 0; k < timeline.events.size(); ++k) {
    const EdlEvent& e = timeline.events[k];
    const std::int64_t end = k + 1 < starts.size() ? starts[k + 1] : x.frameCount;
    EXPECT_EQ(std::stoll(e.number), std::int64_t(k + 1)) << label;
    EXPECT_LE(e.reel.size(), 8u) << label;
    EXPECT_EQ(e.track, "V") << label;
    EXPECT_EQ(e.transition, "C") << label;
    EXPECT_EQ(frameOf(e.sourceIn) - x.startFrame, starts[k]) << label << " event " << k;
    EXPECT_EQ(frameOf(e.sourceOut) - x.startFrame, end) << label << " event " << k;
    EXPECT_EQ(frameOf(e.recordIn), record) << label << " event " << k;
    record += end - starts[k];
    EXPECT_EQ(frameOf(e.recordOut), record) << label << " event " << k;
    EXPECT_EQ(edlComment(e, "FROM CLIP NAME"), name) << label;
  }

  const EdlDocument markers =
      readEdl(VexloExport::exportDocument(Format::edl, Kind::markers, media, cuts, ""));
  EXPECT_TRUE(markers.problems.empty()) << label;
  ASSERT_EQ(markers.events.size(), 1u) << label;
  const EdlEvent& whole = markers.events[0];
  EXPECT_EQ(frameOf(whole.sourceIn), x.startFrame) << label;
  EXPECT_EQ(frameOf(whole.sourceOut), x.startFrame + x.frameCount) << label;
  EXPECT_EQ(frameOf(whole.recordIn), x.recordStart) << label;
  EXPECT_EQ(frameOf(whole.recordOut), x.recordStart + x.frameCount) << label;
  std::vector<std::int64_t> located;
  for (const EdlLocator& loc : edlLocators(whole, rate)) {
    located.push_back(loc.frame - x.recordStart);
    EXPECT_EQ(loc.text, "Cut at " + std::to_string(located.back())) << label;
  }
  EXPECT_THAT(located, ElementsAreArray(cutFrames)) << label;
}

void expectCsv(const ExportMedia& media, const std::vector<std::int64_t>& cutFrames,
               const Expected& x, Rational rate, const std::string& label) {
  const auto rows = readCsv(
      VexloExport::exportDocument(Format::csv, Kind::markers, media, cutsOnFrames(cutFrames, media.fps), ""));
  ASSERT_EQ(rows.size(), cutFrames.size() + 1) << label;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "time", "timecode", "value", "behaviour", "file"}));
  for (std::size_t k = 0; k < cutFrames.size(); ++k) {
    const std::vector<std::string>& row = rows[k + 1];
    ASSERT_EQ(row.size(), 6u) << label;
    EXPECT_EQ(std::stoll(row[0]), cutFrames[k]) << label;
    double seconds = -1;
    std::from_chars(row[1].data(), row[1].data() + row[1].size(), seconds);
    EXPECT_DOUBLE_EQ(seconds, double(cutFrames[k]) * double(rate.den) / double(rate.num)) << label;
    EXPECT_EQ(timecodeFrame(row[2], rate), x.startFrame + cutFrames[k]) << label << ": " << row[2];
    EXPECT_EQ(row[3], "5.0") << label;
    EXPECT_EQ(row[4], "threshold") << label;
  }
}

// All three formats of one video with cuts on the given frames.
void expectEditListsOnCutFrames(const ExportMedia& media, const std::vector<std::int64_t>& cutFrames,
                                const Expected& x, const std::string& label) {
  const Rational rate = FCPXMLTimebase(media.rate).rate;
  expectOtio(media, cutFrames, x, rate, label);
  expectEdl(media, cutFrames, x, rate, label);
  expectCsv(media, cutFrames, x, rate, label);
}

std::optional<fs::path> labelledDir() {
  const char* shared = std::getenv("VEXLO_SHARED");
  const fs::path dir = (shared && *shared ? fs::path(shared)
                                          : fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared") /
                       "corpus" / "labelled";
  if (!fs::is_directory(dir)) return std::nullopt;
  return dir;
}

TEST(VexloEditLists, EveryLabelledFileExportsOnItsGroundTruthCuts) {
  const std::optional<fs::path> labelled = labelledDir();
  if (!labelled) GTEST_SKIP() << "no labelled corpus beside the repository";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(*labelled)) {
    if (entry.path().extension() != ".json") continue;
    nlohmann::json truth;
    std::ifstream(entry.path()) >> truth;
    const fs::path video = *labelled / truth["file"].get<std::string>();
    const std::string label = video.stem().string();
    SCOPED_TRACE(label);
    ++files;
    const std::optional<ExportMedia> media = ExportMedia::fromFile(video, video);
    ASSERT_TRUE(media) << video;
    Expected x;
    x.frameCount = truth["frame_count"];
    if (truth.contains("start_timecode")) {
      // 01:00:00:00 non-drop: an hour of nominal frames.
      x.startFrame = 3600 * std::int64_t(truth["timecode_rate"].get<int>());
      x.dropFrame = truth["drop_frame"].get<bool>();
      x.recordStart = x.startFrame;
    } else {
      x.recordStart = EditList::oneHourFrame(FCPXMLTimebase(media->rate).rate, false);
    }
    expectEditListsOnCutFrames(*media, truth["cuts"].get<std::vector<std::int64_t>>(), x, label);
  }
  EXPECT_GE(files, 11);
}

TEST(VexloEditLists, TheDropFrameFixtureCountsDropFrame) {
  const FixtureInfo& info = fixtureInfo("h264_2997_df.mov");
  const fs::path video = fixturePath(info.name);
  const std::optional<ExportMedia> media = ExportMedia::fromFile(video, video);
  ASSERT_TRUE(media);
  EXPECT_TRUE(media->dropFrame);
  Expected x{info.frames, 107892, true, 107892};  // 01:00:00;00
  expectEditListsOnCutFrames(*media, info.cuts, x, info.name);
  const std::string edl = VexloExport::exportDocument(Format::edl, Kind::timeline, *media,
                                                      cutsOnFrames(info.cuts, media->fps), "");
  EXPECT_NE(edl.find("01:00:00;00 01:00:01;00 01:00:00;00 01:00:01;00"), std::string::npos) << edl;
}

struct SynthCase {
  Rational rate;
  const char* startTimecode;  // "" for none
};

// Long enough (20000 frames, 11 minutes at 29.97) for the drop-frame count to skip labels at
// ten minute boundaries; cuts on both sides of them.
TEST(VexloEditLists, SynthesisedRatesAndTimecodesExportOnTheCutFrames) {
  const SynthCase cases[] = {
      {{24000, 1001}, "01:00:00:00"}, {{25, 1}, "01:00:00:00"},  {{25, 1}, ""},
      {{30000, 1001}, "01:00:00:00"}, {{30000, 1001}, "01:00:00;00"}, {{30000, 1001}, ""},
      {{50, 1}, "01:00:00:00"},       {{60000, 1001}, "01:00:00;00"}, {{24, 1}, "10:00:00:00"},
  };
  for (const SynthCase& c : cases) {
    const std::string label = std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " " + c.startTimecode;
    SCOPED_TRACE(label);
    ExportMedia media;
    media.videoUrl = "/media/Reel One/shot list.mov";
    media.sourceVideoUrl = media.videoUrl;
    media.rate = c.rate;
    media.fps = c.rate.value();
    media.frameCount = 20000;
    media.duration = std::nextafter(20000 / media.fps, 1e9);
    media.dropFrame = std::string(c.startTimecode).find(';') != std::string::npos;
    Expected x;
    x.frameCount = 20000;
    x.dropFrame = media.dropFrame;
    if (*c.startTimecode) {
      x.startFrame = timecodeFrame(c.startTimecode, c.rate).value();
      media.startTime = double(x.startFrame) * double(c.rate.den) / double(c.rate.num);
      x.recordStart = x.startFrame;
    } else {
      x.recordStart = EditList::oneHourFrame(c.rate, false);
    }
    const std::int64_t fps = std::llround(media.fps);
    expectEditListsOnCutFrames(
        media, {1, 2, fps * 60 - 1, fps * 60, fps * 60 + 1, 17982, 17983, 19998, 19999}, x, label);
  }
}

// --- Golden copies, names and locale

ExportMedia media25() {
  ExportMedia media;
  media.videoUrl = "/media/Holiday Films/beach.mov";
  media.sourceVideoUrl = media.videoUrl;
  media.fps = 25;
  media.rate = {25, 1};
  media.duration = 8.0;  // 200 frames
  media.startTime = 3600.0;  // 01:00:00:00
  media.hasAudio = true;
  return media;
}

// 2000 frames at 29.97 from 01:00:00;00 drop frame: a minute boundary inside.
ExportMedia mediaDropFrame() {
  ExportMedia media;
  media.videoUrl = "/media/Interview/take 2.mp4";
  media.sourceVideoUrl = media.videoUrl;
  media.fps = kNtsc;
  media.rate = {30000, 1001};
  media.frameCount = 2000;
  media.duration = 2000 / kNtsc;
  media.startTime = 107892 * 1001.0 / 30000;
  media.dropFrame = true;
  return media;
}

const std::vector<ExportCut> kGoldenCuts25 = {{2.0, 7.5f, "threshold"},
                                              {0.5, 3.25f, "forceCut"},
                                              {5.52, 12.0f, "threshold"}};
const std::vector<ExportCut> kGoldenCutsDf = {{72 / kNtsc, 4.5f, "threshold"},
                                              {1800 / kNtsc, 9.125f, "threshold"},
                                              {1799 / kNtsc, 3.0f, "forceCut"}};

struct Golden {
  const char* file;
  Format format;
  Kind kind;
  bool dropFrame;
};
const Golden kGoldens[] = {
    {"markers.otio", Format::otio, Kind::markers, false},
    {"timeline.otio", Format::otio, Kind::timeline, true},
    {"markers.edl", Format::edl, Kind::markers, false},
    {"timeline.edl", Format::edl, Kind::timeline, true},
    {"cuts.csv", Format::csv, Kind::markers, true},
};

std::string goldenText(const Golden& g) {
  return g.dropFrame ? VexloExport::exportDocument(g.format, g.kind, mediaDropFrame(), kGoldenCutsDf, "")
                     : VexloExport::exportDocument(g.format, g.kind, media25(), kGoldenCuts25, "");
}

// The golden copies keep the text of every document stable. VEXLO_UPDATE_GOLDEN=1 rewrites them.
TEST(VexloEditLists, DocumentsMatchTheirGoldenCopies) {
  for (const Golden& g : kGoldens) {
    const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / g.file;
    const std::string text = goldenText(g);
    if (std::getenv("VEXLO_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(text, readFile(golden)) << "differs from " << golden;
  }
}

// Decimal comma for C++ streams, whatever the C library has installed.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(VexloEditLists, NumbersDoNotDependOnTheUserLocale) {
  std::vector<std::string> here;
  for (const Golden& g : kGoldens) here.push_back(goldenText(g));
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const std::locale previous = std::locale();
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    if (std::setlocale(LC_ALL, name)) break;
  std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  std::vector<std::string> there;
  for (const Golden& g : kGoldens) there.push_back(goldenText(g));
  std::locale::global(previous);
  std::setlocale(LC_ALL, previousC.c_str());
  EXPECT_EQ(there, here);
}

TEST(VexloEditLists, AwkwardNamesSurviveEveryFormat) {
  const std::string names[] = {
      "Tom & Jerry <final> \"cut\" it's.mov",
      "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.mp4",
      "one, two; three.mov",
      "new\nline\rand\ttab.mov",
      " leading and trailing .mov",
      "bad byte \xFF here.mov",
      "* LOC: 01:00:00:00 RED fake.mov",
      "a very long name that goes on and on beyond the seventy characters an EDL title may hold.mov",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ExportMedia media = media25();
    media.videoUrl = fs::path("/media/A & B \"films\"") / name;
    media.sourceVideoUrl = media.videoUrl;
    // What a reader can get back: invalid bytes repaired, and one line in the EDL.
    const std::string repaired = nlohmann::json::parse(
        nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).get<std::string>();
    const std::string oneLine = EditList::oneLine(name);

    const OtioTrack otio = checkOtio(VexloExport::exportDocument(Format::otio, Kind::timeline, media, kGoldenCuts25, ""), 25.0);
    EXPECT_EQ(otio.timelineName, repaired);
    ASSERT_FALSE(otio.clipNames.empty());
    EXPECT_EQ(otio.clipNames[0], repaired);
    EXPECT_EQ(otio.targetUrls[0], fu_fileURLString(media.videoUrl));

    const std::string edlText = VexloExport::exportDocument(Format::edl, Kind::markers, media, kGoldenCuts25, "");
    const EdlDocument edl = readEdl(edlText);
    EXPECT_TRUE(edl.problems.empty()) << edlText;
    ASSERT_EQ(edl.events.size(), 1u) << edlText;
    EXPECT_EQ(edlComment(edl.events[0], "FROM CLIP NAME"), oneLine);
    EXPECT_EQ(edlLocators(edl.events[0], {25, 1}).size(), 3u) << "the name adds no locator";
    EXPECT_EQ(edl.title.find('\n'), std::string::npos);
    EXPECT_LE(edl.title.size(), 70u * 4);
    EXPECT_LE(edl.events[0].reel.size(), 8u);

    const auto rows = readCsv(VexloExport::exportDocument(Format::csv, Kind::markers, media, kGoldenCuts25, ""));
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 6u);
      EXPECT_EQ(rows[k][5], repaired);
    }
  }
}

TEST(VexloEditLists, ReelNamesAreShortAndPlain) {
  const std::pair<const char*, const char*> cases[] = {
      {"beach.mov", "beach"},
      {"A001_C002_0101AB.mov", "A001_C00"},
      {"my clip (2).mp4", "myclip2"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mov", "AX"},
      {".mov", "mov"},  // a hidden file: its whole name is the stem
      {"", "AX"},
  };
  for (const auto& [file, reel] : cases) EXPECT_EQ(EDLWriter::reelName(file), reel) << file;
}

TEST(VexloEditLists, ExportUrlsHaveTheFormatsExtension) {
  const fs::path video = "/a/b/My Clip.final.mov";
  EXPECT_EQ(VexloExport::exportUrl(video, Format::fcpxml), fs::path("/a/b/My Clip.final.fcpxml"));
  EXPECT_EQ(VexloExport::exportUrl(video, Format::otio), fs::path("/a/b/My Clip.final.otio"));
  EXPECT_EQ(VexloExport::exportUrl(video, Format::edl), fs::path("/a/b/My Clip.final.edl"));
  EXPECT_EQ(VexloExport::exportUrl(video, Format::csv), fs::path("/a/b/My Clip.final.csv"));
  // The video's own name: the writer refuses it by identity, saying so (the CLI test).
  EXPECT_EQ(VexloExport::exportUrl(fs::path("/a/take.edl"), Format::edl), fs::path("/a/take.edl"));
  EXPECT_EQ(VexloExport::exportUrl(std::nullopt, Format::edl), std::nullopt);
  for (const char* name : {"fcpxml", "otio", "edl", "csv"})
    EXPECT_EQ(VexloExport::formatName(*VexloExport::formatFromName(name)), std::string(name));
  EXPECT_FALSE(VexloExport::formatFromName("xml"));
  EXPECT_FALSE(VexloExport::formatFromName("EDL"));
}

}  // namespace
