// Both export documents judged by ../shared/tools/fcpxml-check (Apple's DTD plus an exact
// rational reader of what Final Cut Pro would see): every labelled corpus file with its
// ground-truth cuts, synthesised rates and sizes, and awkward names. The clip boundaries and
// marker frames the tool prints must be the cut frames.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureCatalog.h"
#include "cuts/VexloExport.h"
#include "platform/fcpxml/FCPXMLUtils.h"
#include "platform/kit/Files.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// $VEXLO_SHARED, else the shared folder beside the repository (../shared).
std::optional<fs::path> sharedDir() {
  fs::path shared;
  if (const char* fromEnv = std::getenv("VEXLO_SHARED"); fromEnv && *fromEnv) {
    shared = fromEnv;
  } else {
    shared = fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared";
  }
  if (!fs::is_directory(shared)) return std::nullopt;
  return shared.lexically_normal();
}

std::optional<fs::path> checkTool() {
  auto shared = sharedDir();
  if (!shared) return std::nullopt;
  fs::path tool = *shared / "tools" / "fcpxml-check" / "check";
  if (!fs::exists(tool)) return std::nullopt;
  return tool;
}

#define REQUIRE_CHECK_TOOL()                                                    \
  do {                                                                          \
    if (!checkTool()) GTEST_SKIP() << "VEXLO_SHARED has no tools/fcpxml-check"; \
  } while (0)

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vexlo-check-XXXXXX").string();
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

struct SpineClip {
  long long offsetFrame = 0, sourceFrame = 0, frames = 0;
};

// What the check tool printed about one document.
struct CheckReport {
  int exitStatus = -1;
  std::string output;
  std::vector<long long> markerFrames;  // clip-frame of every marker, in document order
  std::vector<long long> markerValues;  // n of "Cut at n"
  std::vector<SpineClip> clips;
  std::string browserClipTimecode;      // start of the event's clip, "HH:MM:SS:FF"
  long long browserClipFrames = -1;
  long long sequenceFrames = -1;
  std::string assetPath;
};

CheckReport runCheck(const fs::path& document) {
  CheckReport report;
  const ShellResult result = shell(checkTool()->string(), {document.string()});
  report.exitStatus = result.exitStatus;
  report.output = result.output;

  // Printed once each; a name holding a line feed spreads them over two lines.
  const std::regex browser(
      R"(browser asset-clip [\s\S]*?: start=\S+ s \(([^)]*)\) dur=\S+ s = (\d+) frames)");
  const std::regex sequence(R"(\nproject [\s\S]*? duration=\S+ s = (\d+) frames)");
  const std::regex asset(R"(\nasset \S+ .* path=(.*)\n)");
  std::smatch m;
  if (std::regex_search(result.output, m, browser)) {
    report.browserClipTimecode = m[1];
    report.browserClipFrames = std::stoll(m[2]);
  }
  if (std::regex_search(result.output, m, sequence)) report.sequenceFrames = std::stoll(m[1]);
  if (std::regex_search(result.output, m, asset)) report.assetPath = m[1];

  const std::regex marker(R"(^\s+marker\s+'Cut at (-?\d+)'.*clip-frame=\s*(-?\d+))");
  const std::regex clipRow(R"(^\s+\d+\s)");
  std::istringstream lines(result.output);
  std::string line, pending;
  bool inSpine = false;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, marker)) {
      report.markerValues.push_back(std::stoll(m[1]));
      report.markerFrames.push_back(std::stoll(m[2]));
    } else if (line.rfind("  #   name", 0) == 0) {
      inSpine = true;
    } else if (inSpine && (!pending.empty() || std::regex_search(line, clipRow))) {
      // Columns from the right: offset s, frame, start s, srcframe, duration s, frames,
      // timecode (the name column may hold spaces, or a line feed that splits the row).
      line = pending + line;
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (w.size() < 9) {
        pending = line + " ";
        continue;
      }
      pending.clear();
      const std::size_t n = w.size();
      report.clips.push_back({std::stoll(w[n - 6]), std::stoll(w[n - 4]), std::stoll(w[n - 2])});
    } else if (line.empty()) {
      inSpine = false;
    }
  }
  return report;
}

void expectClean(const CheckReport& report, const std::string& what) {
  EXPECT_EQ(report.exitStatus, 0) << what << "\n" << report.output;
  EXPECT_THAT(report.output, HasSubstr("PASS: valid against FCPXMLv1_8.dtd")) << what;
  EXPECT_THAT(report.output, HasSubstr("0 error(s), 0 warning(s)")) << what << "\n"
                                                                       << report.output;
  EXPECT_THAT(report.output, Not(HasSubstr("ERROR"))) << what;
  EXPECT_THAT(report.output, Not(HasSubstr("WARN"))) << what;
}

fs::path writeTo(const fs::path& folder, const std::string& fileName, const std::string& xml) {
  const fs::path url = folder / fileName;
  EXPECT_TRUE(VexloExport::writeDocument(xml, url)) << url;
  return url;
}

// Builds both documents of media with cuts on the given frames (time c / fps, as the analysis
// gives them), checks them, and compares what the tool read with the cut frames.
void expectExportOnCutFrames(const ExportMedia& media, const std::vector<long long>& cutFrames,
                             long long frameCount, const std::string& startTimecode,
                             const fs::path& folder, const std::string& label) {
  std::vector<double> cutTimes;
  for (long long c : cutFrames) cutTimes.push_back(double(c) / media.fps);
  const std::string name = media.videoUrl.filename().string();

  const CheckReport markers =
      runCheck(writeTo(folder, label + "-markers.fcpxml",
                       VexloExport::markersDocument(name, cutTimes, media.fps, media)));
  expectClean(markers, label + " markers");
  EXPECT_THAT(markers.markerFrames, ElementsAreArray(cutFrames)) << label;
  EXPECT_THAT(markers.markerValues, ElementsAreArray(cutFrames)) << label;
  EXPECT_EQ(markers.browserClipTimecode, startTimecode) << label;
  EXPECT_EQ(markers.browserClipFrames, frameCount) << label;

  const auto ranges =
      VexloExport::segments(cutTimes, media.startTime, media.duration, media.fps);
  const CheckReport timeline = runCheck(
      writeTo(folder, label + "-timeline.fcpxml",
              VexloExport::timelineDocument(media, ranges, VexloExport::timelineComment())));
  expectClean(timeline, label + " timeline");
  std::vector<long long> expectedStarts{0};
  for (long long c : cutFrames) {
    if (c > 0 && c < frameCount) expectedStarts.push_back(c);
  }
  std::vector<long long> offsets, sources;
  long long total = 0;
  for (const SpineClip& clip : timeline.clips) {
    offsets.push_back(clip.offsetFrame);
    sources.push_back(clip.sourceFrame);
    EXPECT_GT(clip.frames, 0) << label;
    total += clip.frames;
  }
  EXPECT_THAT(offsets, ElementsAreArray(expectedStarts)) << label << "\n" << timeline.output;
  EXPECT_THAT(sources, ElementsAreArray(expectedStarts)) << label;
  EXPECT_EQ(total, frameCount) << label;
  EXPECT_EQ(timeline.sequenceFrames, frameCount) << label;
  EXPECT_EQ(timeline.browserClipTimecode, startTimecode) << label;
}

Rational parseRate(const std::string& text) {
  const auto slash = text.find('/');
  return {std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1))};
}

TEST(VexloExportCheck, EveryLabelledFileExportsOnItsGroundTruthCuts) {
  REQUIRE_CHECK_TOOL();
  const fs::path labelled = *sharedDir() / "corpus" / "labelled";
  if (!fs::is_directory(labelled)) GTEST_SKIP() << "no corpus at " << labelled;
  TempDir out;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(labelled)) {
    if (entry.path().extension() != ".json") continue;
    nlohmann::json truth;
    std::ifstream(entry.path()) >> truth;
    const fs::path video = labelled / truth["file"].get<std::string>();
    const std::string label = video.stem().string();
    SCOPED_TRACE(label);
    ++files;

    const auto media = ExportMedia::fromFile(video, video);
    ASSERT_TRUE(media) << "no video facts for " << video;
    // The facts the documents are built from are the file's.
    const Rational rate = parseRate(truth["fps"]);
    const long long frameCount = truth["frame_count"];
    EXPECT_EQ(FCPXMLTimebase(media->rate).rate, FCPXMLTimebase(rate).rate);
    EXPECT_EQ(media->width, truth["video"]["width"].get<int>());
    EXPECT_EQ(media->height, truth["video"]["height"].get<int>());
    EXPECT_EQ(media->hasAudio, !(truth["audio"].is_boolean() && !truth["audio"].get<bool>()));
    EXPECT_EQ(std::llround(media->duration * rate.value()), frameCount);
    std::string startTimecode = "00:00:00:00";
    if (truth.contains("start_timecode")) {
      startTimecode = truth["start_timecode"];
      // 01:00:00:00 at 30000/1001 non-drop: 108000 frames of 1001/30000 s.
      EXPECT_NEAR(media->startTime, 108000 * 1001.0 / 30000, 1e-9);
    } else {
      EXPECT_EQ(media->startTime, 0.0);
    }

    std::vector<long long> cuts = truth["cuts"].get<std::vector<long long>>();
    expectExportOnCutFrames(*media, cuts, frameCount, startTimecode, out.path(), label);
  }
  EXPECT_GE(files, 11);
}

struct SynthCase {
  Rational rate;
  int width, height;
  bool hasAudio;
  bool startsAtOneHour;
  const char* expectedTimecode;
};

TEST(VexloExportCheck, SynthesisedRatesSizesAndTimecodesExportOnTheCutFrames) {
  REQUIRE_CHECK_TOOL();
  const SynthCase cases[] = {
      {{24, 1}, 1920, 1080, true, true, "01:00:00:00"},
      {{25, 1}, 3840, 2160, true, true, "01:00:00:00"},
      {{25, 1}, 720, 576, false, false, "00:00:00:00"},
      {{30000, 1001}, 1920, 1080, true, true, "01:00:00:00"},
      {{24000, 1001}, 1920, 1080, false, true, "01:00:00:00"},
      {{30, 1}, 1080, 1920, true, true, "01:00:00:00"},
      {{50, 1}, 1280, 720, true, true, "01:00:00:00"},
      {{60000, 1001}, 1920, 1080, true, false, "00:00:00:00"},
      {{60, 1}, 1920, 1080, true, true, "01:00:00:00"},
      {{24, 1}, 480, 204, true, false, "00:00:00:00"},
  };
  TempDir out;
  for (const auto& c : cases) {
    const long long frameCount = 1000;
    ExportMedia media;
    media.videoUrl = out.path() / "Reel One" / "shot list.mov";
    media.sourceVideoUrl = media.videoUrl;
    media.rate = c.rate;
    media.fps = c.rate.value();
    media.duration = std::nextafter(double(frameCount) / media.fps, 1e9);
    // An hour of timecode: 3600 s of the timecode's nominal frames (non-drop).
    const long long nominal = std::llround(media.fps);
    media.startTime = c.startsAtOneHour ? double(3600 * nominal) / media.fps : 0.0;
    media.width = c.width;
    media.height = c.height;
    media.hasAudio = c.hasAudio;
    const std::string label = std::to_string(c.rate.num) + "_" + std::to_string(c.rate.den) +
                              "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                              (c.startsAtOneHour ? "_tc" : "");
    SCOPED_TRACE(label);
    // First frame after the start, a cut a frame later, a plain one and the last frame.
    expectExportOnCutFrames(media, {1, 2, 417, 998, 999}, frameCount, c.expectedTimecode,
                            out.path(), label);
  }
}

// The sound as the file has it (44.1 kHz mono here) is what Final Cut Pro accepts.
TEST(VexloExportCheck, TheFilesOwnSoundStaysValid) {
  REQUIRE_CHECK_TOOL();
  TempDir out;
  const fs::path video = fixturePath("h264_25_44k_mono.mp4");
  const auto media = ExportMedia::fromFile(video, video);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->audioRate, 44100);
  EXPECT_EQ(media->audioChannels, 1);
  expectExportOnCutFrames(*media, {30, 55, 80}, 100, "00:00:00:00", out.path(), "mono44k");
}

TEST(VexloExportCheck, AwkwardNamesAndPathsStayValid) {
  REQUIRE_CHECK_TOOL();
  TempDir out;
  const std::string names[] = {
      "Tom & Jerry <final> \"cut\" it's.mov",
      "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.mp4",
      "tab\there & new\nline.mov",
      "100% [draft] #2; a=b?.m4v",
  };
  int index = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ExportMedia media;
    media.videoUrl = out.path() / "My Films & Co" / "Sch\xC3\xB6n 2024" / name;
    media.sourceVideoUrl = media.videoUrl;
    media.fps = 25;
    media.rate = {25, 1};
    media.duration = 4.0;
    media.hasAudio = true;
    const std::string label = "names" + std::to_string(index++);
    expectExportOnCutFrames(media, {10, 50}, 100, "00:00:00:00", out.path(), label);
    // The tool decodes the file:// URL back to the very path.
    if (name.find('\n') == std::string::npos) {
      const CheckReport report = runCheck(out.path() / (label + "-markers.fcpxml"));
      EXPECT_EQ(report.assetPath, media.videoUrl.string());
    }
    const std::string xml = VexloExport::markersDocument(name, {}, 25, media);
    EXPECT_THAT(xml, HasSubstr("src=\"file://"));
    EXPECT_THAT(xml, HasSubstr("My%20Films%20%26%20Co/Sch%C3%B6n%202024/"));
  }
}

}  // namespace
