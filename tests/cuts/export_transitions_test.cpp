// Transitions in every export format and kind, read back by readers of our own
// (EditListReaders.h) and by the FCPXML check tool: a marker over the transition's frames
// named by its kind and length, and on a timeline the edit at its middle with the
// transition as a marker or as the format's own element. Golden copies keep the texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EditListReaders.h"
#include "cuts/VexloExport.h"
#include "platform/fcpxml/FCPXMLUtils.h"
#include "platform/kit/Files.h"

using namespace editlist_test;
using Format = VexloExport::Format;
using Kind = VexloExport::Kind;
using As = VexloExport::TransitionsAs;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 200 frames at 25 fps from 01:00:00:00.
ExportMedia media25() {
  ExportMedia media;
  media.videoUrl = "/media/Holiday Films/beach.mov";
  media.sourceVideoUrl = media.videoUrl;
  media.fps = 25;
  media.rate = {25, 1};
  media.duration = 8.0;
  media.startTime = 3600.0;
  media.hasAudio = true;
  return media;
}
constexpr std::int64_t kStart = 90000;  // 01:00:00:00 at 25 fps

// A hard cut at 50, a 12-frame dissolve 100..111 (edit 106) and a fade out 180..191 (edit
// 186), in the cut list's order (the fade first: the list may be sorted by score).
std::vector<ExportCut> cuts() {
  const TransitionSpan dissolve{100, 111, TransitionKind::Dissolve};
  const TransitionSpan fade{180, 191, TransitionKind::FadeOutToBlack};
  return {{186 / 25.0, 4.0f, "threshold", fade},
          {2.0, 7.5f, "threshold", std::nullopt},
          {106 / 25.0, 3.5f, "forceCut", dissolve}};
}

struct Span {
  std::int64_t first, last;
  bool operator==(const Span&) const = default;
};
const std::vector<Span> kSpans = {{100, 111}, {180, 191}};
const std::vector<std::string> kNames = {"Dissolve, 12 frames", "Fade out to black, 12 frames"};

std::string document(Format format, Kind kind, As as) {
  return VexloExport::exportDocument(format, kind, media25(), cuts(), "", as);
}

TEST(ExportTransitions, OtioMarksTheFramesOrWritesTransitions) {
  {
    const OtioTrack t = checkOtio(document(Format::otio, Kind::markers, As::markers), 25);
    EXPECT_EQ(t.markerFrames, (std::vector<std::int64_t>{kStart + 50, kStart + 100, kStart + 180}));
    EXPECT_EQ(t.markerLengths, (std::vector<std::int64_t>{1, 12, 12}));
    EXPECT_EQ(t.markerNames, (std::vector<std::string>{"Cut at 50", kNames[0], kNames[1]}));
  }
  for (const As as : {As::markers, As::transitions}) {
    SCOPED_TRACE(as == As::markers ? "as markers" : "as transitions");
    const OtioTrack t = checkOtio(document(Format::otio, Kind::timeline, as), 25);
    // The edits at the middles: clips 0-49, 50-105, 106-185, 186-199.
    EXPECT_EQ(t.sourceStarts, (std::vector<std::int64_t>{kStart, kStart + 50, kStart + 106, kStart + 186}));
    EXPECT_EQ(t.durations, (std::vector<std::int64_t>{50, 56, 80, 14}));
    std::vector<Span> read;
    if (as == As::markers) {
      EXPECT_TRUE(t.transitions.empty());
      ASSERT_EQ(t.markerFrames.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        read.push_back({t.markerFrames[k] - kStart, t.markerFrames[k] - kStart + t.markerLengths[k] - 1});
        EXPECT_EQ(t.markerNames[k], kNames[k]);
      }
    } else {
      EXPECT_TRUE(t.markerFrames.empty());
      for (const OtioTrack::Transition& tr : t.transitions) {
        EXPECT_EQ(tr.type, "SMPTE_Dissolve");
        const std::int64_t edit = t.sourceStarts[tr.beforeClip] - kStart;
        read.push_back({edit - tr.inOffset, edit + tr.outOffset - 1});
      }
    }
    EXPECT_EQ(read, kSpans);
  }
}

TEST(ExportTransitions, EdlLocatesTheFramesOrWritesDissolves) {
  {
    const EdlDocument doc = readEdl(document(Format::edl, Kind::markers, As::markers));
    EXPECT_TRUE(doc.problems.empty());
    ASSERT_EQ(doc.events.size(), 1u);
    const std::vector<EdlLocator> locators = edlLocators(doc.events[0], {25, 1});
    ASSERT_EQ(locators.size(), 3u);
    EXPECT_EQ(locators[1].frame, kStart + 100);
    EXPECT_EQ(locators[1].text, kNames[0]);
    EXPECT_EQ(locators[1].color, "PURPLE");
    EXPECT_EQ(locators[2].frame, kStart + 180);
    EXPECT_EQ(locators[0].text, "Cut at 50");
  }
  {
    const EdlDocument doc = readEdl(document(Format::edl, Kind::timeline, As::markers));
    EXPECT_TRUE(doc.problems.empty());
    ASSERT_EQ(doc.events.size(), 4u);
    std::vector<Span> read;
    for (const EdlEvent& e : doc.events) {
      EXPECT_EQ(e.transition, "C");
      for (const EdlLocator& l : edlLocators(e, {25, 1})) {
        const std::int64_t first = l.frame - kStart;
        // "Dissolve, 12 frames": the length is in the name.
        const std::int64_t frames = std::stoll(l.text.substr(l.text.find(", ") + 2));
        read.push_back({first, first + frames - 1});
        // Under the event that holds its first frame.
        EXPECT_GE(l.frame, *timecodeFrame(e.recordIn, {25, 1}));
        EXPECT_LT(l.frame, *timecodeFrame(e.recordOut, {25, 1}));
      }
    }
    EXPECT_EQ(read, kSpans);
  }
  {
    const EdlDocument doc = readEdl(document(Format::edl, Kind::timeline, As::transitions));
    EXPECT_TRUE(doc.problems.empty()) << doc.problems.front();
    // 001 and 002 cut, then for each transition a cut of no length and the dissolve.
    ASSERT_EQ(doc.events.size(), 6u);
    std::vector<Span> read;
    std::int64_t record = kStart;
    for (std::size_t k = 0; k < doc.events.size(); ++k) {
      const EdlEvent& e = doc.events[k];
      const std::int64_t in = *timecodeFrame(e.recordIn, {25, 1}), out = *timecodeFrame(e.recordOut, {25, 1});
      EXPECT_EQ(in, record) << "the record side has no gap at event " << k;
      if (e.transition == "D") {
        EXPECT_EQ(doc.events[k - 1].number, e.number);
        EXPECT_EQ(doc.events[k - 1].recordIn, doc.events[k - 1].recordOut) << "a cut of no length";
        read.push_back({in - kStart, in - kStart + std::stoll(e.transitionLength) - 1});
        EXPECT_EQ(e.sourceIn, e.recordIn) << "the source runs with the record side";
      }
      record = out;
    }
    EXPECT_EQ(record, kStart + 200);
    EXPECT_EQ(read, kSpans);
  }
}

TEST(ExportTransitions, CsvRowsCarryKindStartAndEnd) {
  const std::vector<std::vector<std::string>> rows = readCsv(document(Format::csv, Kind::markers, As::markers));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "time", "timecode", "value", "behaviour", "file",
                                               "kind", "start", "end"}));
  EXPECT_EQ(rows[1][0], "50");
  EXPECT_EQ((std::vector<std::string>(rows[1].begin() + 6, rows[1].end())),
            (std::vector<std::string>{"cut", "50", "50"}));
  EXPECT_EQ((std::vector<std::string>{rows[2][0], rows[2][4], rows[2][6], rows[2][7], rows[2][8]}),
            (std::vector<std::string>{"106", "forceCut", "dissolve", "100", "111"}));
  EXPECT_EQ((std::vector<std::string>{rows[3][0], rows[3][6], rows[3][7], rows[3][8]}),
            (std::vector<std::string>{"186", "fade_out_black", "180", "191"}));
}

// --- FCPXML, judged by the check tool

std::optional<fs::path> checkTool() {
  const char* shared = std::getenv("VEXLO_SHARED");
  const fs::path tool = fs::path(shared ? shared : "../shared") / "tools" / "fcpxml-check" / "check";
  if (!fs::exists(tool)) return std::nullopt;
  return tool;
}

TEST(ExportTransitions, FcpxmlStaysValidAndHoldsEverySpan) {
  const std::optional<fs::path> tool = checkTool();
  if (!tool) GTEST_SKIP() << "no tools/fcpxml-check in VEXLO_SHARED";
  std::string pattern = (fs::temp_directory_path() / "vexlo-transitions-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const FCPXMLTimebase timebase(25.0);
  struct Case {
    const char* name;
    Kind kind;
    As as;
  };
  for (const Case& c : {Case{"markers", Kind::markers, As::markers},
                        Case{"timeline-markers", Kind::timeline, As::markers},
                        Case{"timeline-transitions", Kind::timeline, As::transitions}}) {
    SCOPED_TRACE(c.name);
    const std::string xml = document(Format::fcpxml, c.kind, c.as);
    const fs::path file = dir / (std::string(c.name) + ".fcpxml");
    ASSERT_TRUE(VexloExport::writeDocument(xml, file));
    const ShellResult result = shell(tool->string(), {file.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_THAT(result.output, testing::HasSubstr("PASS: valid against FCPXMLv1_8.dtd"));
    EXPECT_THAT(result.output, testing::HasSubstr("\n0 error(s)")) << result.output;

    // Every span where it was found: a marker over its frames in source time (timecode), or
    // a transition element over its frames on the timeline (from 0).
    for (std::size_t k = 0; k < kSpans.size(); ++k) {
      const std::string duration = FCPXMLUtils::framesValue(12, timebase);
      if (c.as == As::transitions) {
        const std::string element = "<transition name=\"Cross Dissolve\" offset=\"" +
                                    FCPXMLUtils::framesValue(kSpans[k].first, timebase) +
                                    "\" duration=\"" + duration + "\"/>";
        EXPECT_THAT(xml, testing::HasSubstr(element));
      } else {
        const std::string marker = "<marker start=\"" +
                                   FCPXMLUtils::framesValue(kStart + kSpans[k].first, timebase) +
                                   "\" duration=\"" + duration + "\" value=\"" + kNames[k] + "\"/>";
        EXPECT_THAT(xml, testing::HasSubstr(marker));
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The documents with transitions keep their text (VEXLO_UPDATE_GOLDEN=1 rewrites them); the
// documents without any are those of before (the golden copies of the other tests).
TEST(ExportTransitions, DocumentsMatchTheirGoldenCopies) {
  struct Golden {
    const char* file;
    Format format;
    Kind kind;
    As as;
  };
  const Golden goldens[] = {
      {"transitions-markers.fcpxml", Format::fcpxml, Kind::markers, As::markers},
      {"transitions-timeline.fcpxml", Format::fcpxml, Kind::timeline, As::transitions},
      {"transitions-markers.otio", Format::otio, Kind::markers, As::markers},
      {"transitions-timeline.otio", Format::otio, Kind::timeline, As::transitions},
      {"transitions-markers.edl", Format::edl, Kind::markers, As::markers},
      {"transitions-timeline.edl", Format::edl, Kind::timeline, As::transitions},
      {"transitions.csv", Format::csv, Kind::markers, As::markers},
  };
  for (const Golden& g : goldens) {
    const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / g.file;
    const std::string text = document(g.format, g.kind, g.as);
    if (std::getenv("VEXLO_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(text, readFile(golden)) << "differs from " << golden;
  }
}

}  // namespace
