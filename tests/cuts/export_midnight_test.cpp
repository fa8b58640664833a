// Timecode past midnight: a video whose start timecode lies just before midnight, at every
// usual rate (drop frame too). Timecode counts the hours of a day, so every text wraps at 24
// hours the same way (the CSV, the EDL, the JSON lines and the desktop's timecode through
// tc_getHHMMSSFF); the EDL's record side, the timeline's own time, never passes midnight, so
// every event's record out follows its in and the events follow each other; the source side
// keeps the file's timecode, wrapping as the file's own timecode does; OpenTimelineIO counts
// frames and runs on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EditListReaders.h"
#include "cuts/VexloEditLists.h"
#include "cuts/VexloExport.h"
#include "platform/editlist/EditList.h"
#include "platform/kit/Text.h"
#include "platform/media/MediaProbe.h"

using namespace editlist_test;
using Format = VexloExport::Format;
using Kind = VexloExport::Kind;

namespace {

struct MidnightCase {
  Rational rate;
  const char* startTimecode;
};

const MidnightCase kCases[] = {
    {{24000, 1001}, "23:59:55:00"}, {{25, 1}, "23:59:55:00"},    {{30000, 1001}, "23:59:55:00"},
    {{30000, 1001}, "23:59:55;00"}, {{60000, 1001}, "23:59:55;00"}, {{25, 1}, "23:59:59:24"},
};

std::int64_t wrapped(std::int64_t frame, std::int64_t day) { return ((frame % day) + day) % day; }

// Hours 00 to 23 and a frame number the rate has.
void expectTimeOfDay(const std::string& tc, Rational rate, const std::string& where) {
  ASSERT_GE(tc.size(), 11u) << where;
  EXPECT_LT(std::stoi(tc.substr(0, 2)), 24) << where << ": " << tc;
  EXPECT_TRUE(timecodeFrame(tc, rate)) << where << ": " << tc;
}

TEST(MidnightTimecode, EveryFormatWrapsAtMidnightAndTheEdlKeepsItsOrder) {
  for (const MidnightCase& c : kCases) {
    const std::string label = std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " from " +
                              c.startTimecode;
    SCOPED_TRACE(label);
    const bool drop = std::string(c.startTimecode).find(';') != std::string::npos;
    const std::int64_t fps = EditList::nominalRate(c.rate);
    const std::int64_t day = EditList::dayFrames(c.rate, drop);
    const std::int64_t startFrame = timecodeFrame(c.startTimecode, c.rate).value();
    const std::int64_t frames = 20 * fps;  // 20 seconds: well past midnight
    ExportMedia media;
    media.videoUrl = "/media/night/late.mov";
    media.sourceVideoUrl = media.videoUrl;
    media.rate = c.rate;
    media.fps = c.rate.value();
    media.frameCount = frames;
    media.duration = std::nextafter(double(frames) / media.fps, 1e9);
    media.dropFrame = drop;
    media.startTime = double(startFrame) * double(c.rate.den) / double(c.rate.num);
    // Cuts before midnight, on the frames either side of it, and after it.
    const std::int64_t midnight = day - startFrame;
    std::vector<std::int64_t> cutFrames{midnight - 1, midnight, midnight + 1, midnight + 3 * fps};
    if (fps < midnight - 1) cutFrames.insert(cutFrames.begin(), fps);
    std::vector<ExportCut> cuts;
    for (std::int64_t f : cutFrames) cuts.push_back({double(f) / media.fps, 5.0f, "threshold"});

    // CSV: the file's timecode of each cut, wrapped; the JSON lines and the desktop write the
    // same text through tc_getHHMMSSFF.
    const auto rows = readCsv(VexloExport::exportDocument(Format::csv, Kind::markers, media, cuts, ""));
    ASSERT_EQ(rows.size(), cutFrames.size() + 1);
    for (std::size_t k = 0; k < cutFrames.size(); ++k) {
      const std::string& tc = rows[k + 1][2];
      expectTimeOfDay(tc, c.rate, "csv");
      EXPECT_EQ(timecodeFrame(tc, c.rate), wrapped(startFrame + cutFrames[k], day)) << tc;
      EXPECT_EQ(tc_getHHMMSSFF(media.startTime + double(cutFrames[k]) / media.fps, media.fps, drop), tc)
          << "frame " << cutFrames[k];
    }
    const std::size_t lastBefore = cutFrames.size() - 3;  // the row of the frame before midnight
    EXPECT_EQ(rows[lastBefore][2].substr(0, 8), "23:59:59");
    EXPECT_EQ(rows[lastBefore + 1][2], drop ? "00:00:00;00" : "00:00:00:00");

    // EDL timeline: the record side in order within one day; the source side is the file's
    // timecode, each event as long on both sides (the source counted across midnight).
    const std::string edlText = VexloExport::exportDocument(Format::edl, Kind::timeline, media, cuts, "");
    const EdlDocument edl = readEdl(edlText);
    EXPECT_TRUE(edl.problems.empty()) << edlText;
    std::vector<std::int64_t> starts{0};
    for (std::int64_t f : cutFrames)
      if (f > 0) starts.push_back(f);  // a cut on the first frame divides nothing
    ASSERT_EQ(edl.events.size(), starts.size()) << edlText;
    const std::int64_t recordStart = EditList::oneHourFrame(c.rate, drop);  // the file's would pass midnight
    std::int64_t record = recordStart;
    for (std::size_t k = 0; k < edl.events.size(); ++k) {
      const EdlEvent& e = edl.events[k];
      const std::int64_t length = (k + 1 < starts.size() ? starts[k + 1] : frames) - starts[k];
      for (const std::string* tc : {&e.sourceIn, &e.sourceOut, &e.recordIn, &e.recordOut})
        expectTimeOfDay(*tc, c.rate, "edl event " + e.number);
      const std::int64_t recordIn = timecodeFrame(e.recordIn, c.rate).value_or(-1);
      const std::int64_t recordOut = timecodeFrame(e.recordOut, c.rate).value_or(-1);
      EXPECT_EQ(recordIn, record) << "event " << e.number << " follows the one before\n" << edlText;
      EXPECT_EQ(recordOut, recordIn + length) << "event " << e.number << ": out after in\n" << edlText;
      record = recordOut;
      const std::int64_t sourceIn = timecodeFrame(e.sourceIn, c.rate).value_or(-1);
      const std::int64_t sourceOut = timecodeFrame(e.sourceOut, c.rate).value_or(-1);
      EXPECT_EQ(sourceIn, wrapped(startFrame + starts[k], day)) << "event " << e.number;
      EXPECT_EQ(wrapped(sourceOut - sourceIn, day), length) << "event " << e.number;
    }

    // EDL markers: one event of the whole file, the locators in order on its record side.
    const EdlDocument markers = readEdl(VexloExport::exportDocument(Format::edl, Kind::markers, media, cuts, ""));
    ASSERT_EQ(markers.events.size(), 1u);
    const EdlEvent& whole = markers.events[0];
    EXPECT_EQ(timecodeFrame(whole.recordIn, c.rate), recordStart);
    EXPECT_EQ(timecodeFrame(whole.recordOut, c.rate), recordStart + frames);
    std::vector<std::int64_t> located;
    for (const EdlLocator& loc : edlLocators(whole, c.rate)) located.push_back(loc.frame - recordStart);
    EXPECT_EQ(located, cutFrames);

    // OpenTimelineIO counts frames: the clips run on past midnight, in order.
    const OtioTrack otio = checkOtio(VexloExport::exportDocument(Format::otio, Kind::timeline, media, cuts, ""),
                                     c.rate.value());
    ASSERT_EQ(otio.sourceStarts.size(), starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(otio.sourceStarts[k], startFrame + starts[k]);
    EXPECT_EQ(otio.globalStart, startFrame);
  }
}

// A timeline that ends by midnight keeps the file's timecode on its record side.
TEST(MidnightTimecode, ARecordThatEndsByMidnightKeepsTheFilesTimecode) {
  const Rational rate{25, 1};
  const std::int64_t day = EditList::dayFrames(rate, false);
  for (const std::int64_t frames : {std::int64_t(125), std::int64_t(126)}) {
    EditListMedia media;
    media.name = "late.mov";
    media.rate = rate;
    media.startFrame = day - 125;  // 23:59:55:00
    media.frameCount = frames;
    EXPECT_EQ(VexloEditLists::recordStart(media), frames == 125 ? day - 125 : EditList::oneHourFrame(rate, false))
        << frames << " frames";
  }
  EditListMedia long23;
  long23.rate = rate;
  long23.startFrame = 0;
  long23.frameCount = day - 10;  // longer than 23 hours: from 00:00:00:00
  EXPECT_EQ(VexloEditLists::recordStart(long23), 0);
}

TEST(MidnightTimecode, TimecodeTextWrapsAtTwentyFourHours) {
  struct Case {
    double seconds;
    double fps;
    bool drop;
    const char* text;
  };
  const double ntsc = 30000.0 / 1001, ntsc60 = 60000.0 / 1001;
  const Case cases[] = {
      {86399.96, 25, false, "23:59:59:24"},
      {86400.0, 25, false, "00:00:00:00"},
      {86400.2, 25, false, "00:00:00:05"},
      {90000.0, 25, false, "01:00:00:00"},
      {2589407 / ntsc, ntsc, true, "23:59:59;29"},
      {2589408 / ntsc, ntsc, true, "00:00:00;00"},
      {2589410 / ntsc, ntsc, true, "00:00:00;02"},
      {5178815 / ntsc60, ntsc60, true, "23:59:59;59"},
      {5178816 / ntsc60, ntsc60, true, "00:00:00;00"},
      {2592000 / ntsc, ntsc, false, "00:00:00:00"},
      {2073600 / (24000.0 / 1001), 24000.0 / 1001, false, "00:00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(tc_getHHMMSSFF(c.seconds, c.fps, c.drop), c.text) << c.seconds << " s";
  EXPECT_EQ(tc_getHHMMSSFF(86400.2, 25), "00:00:00:05");
}

// A start timecode tag from 24 hours on names a time of day.
TEST(MidnightTimecode, StartTimecodesAreTimesOfDay) {
  EXPECT_EQ(media::timecodeSeconds("25:00:00:00", {25, 1}), 3600.0);
  EXPECT_EQ(media::timecodeSeconds("24:00:00:05", {25, 1}), 0.2);
  EXPECT_EQ(media::timecodeSeconds("23:59:55:00", {25, 1}), 86395.0);
  EXPECT_EQ(media::timecodeSeconds("25:00:00;00", {30000, 1001}), 107892 * 1001.0 / 30000);
}

}  // namespace
