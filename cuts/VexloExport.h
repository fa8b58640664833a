#pragma once
// The documents Vexlo exports, built from plain values: the session gathers the video facts
// (ExportMedia) and the cuts and writes the text these functions return. FCPXML comes in
// two kinds (below); OpenTimelineIO, CMX 3600 EDL and CSV are built in VexloEditLists from
// the same facts, and exportDocument picks the builder of a format and kind.
//
// markers:  the whole video as one browser clip with a one-frame marker "Cut at n" on every
//           cut frame n, in the file's own timecode.
// timeline: a project whose storyline holds one clip per shot, each from its cut frame up to
//           the frame before the next cut, following each other from 0.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/TransitionSpan.h"
#include "cuts/VexloPrefs.h"
#include "platform/editlist/EditList.h"
#include "platform/kit/Files.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Rational.h"

// What the documents say about the video.
struct ExportMedia {
  fs::path videoUrl;        // the analysed file (markers document)
  fs::path sourceVideoUrl;  // the file the user opened (timeline document)
  double fps = 0;           // the analysis' frame rate: cut times are frame / fps
  Rational rate;          // the stream's exact rate; {0, 1}: taken from fps
  double duration = 0;      // seconds (MU::getVideoDuration)
  double startTime = 0;     // start timecode in seconds (MU::getVideoStartTime)
  std::int64_t frameCount = 0;  // frames in the video; 0: duration × fps
  int width = 1920, height = 1080;
  bool hasAudio = false;
  int audioChannels = 2;    // described only when hasAudio: the file's own when it tells
  int audioRate = 48000;    // Hz, likewise
  bool dropFrame = false;   // the start timecode counts drop frame

  // Reads the facts of videoUrl (rate, duration, start timecode, size, sound) through the
  // media layer; absent when it has no readable video track.
  static std::optional<ExportMedia> fromFile(const fs::path& videoUrl,
                                             const fs::path& sourceVideoUrl);
};

// One cut in force as the documents take it.
struct ExportCut {
  double time = 0;        // media time (VexloCut::time)
  float value = 0;        // normalised difference
  std::string behaviour;  // "threshold", "forceCut"
  // A dissolve, fade or dip: its frames; time is then the edit at its middle.
  std::optional<TransitionSpan> transition = std::nullopt;
};

namespace VexloExport {

using Format = VexloPrefs::Export::Format;
using Kind = VexloPrefs::Export::Kind;
using TransitionsAs = VexloPrefs::Export::TransitionsAs;

inline constexpr const char* kFormatId = "Vexlo_RefTimelineFormat";
inline constexpr const char* kAssetId = "Vexlo_RefAssetClip";

// ⌊time × fps + 0.4999⌋: the frame a cut time stands for (exactly half goes down).
int frameIndex(double time, double fps);

// One marker per cut time, in the given order: on frame n = frameIndex(t, fps), at
// startTime + n / fps, valued "Cut at n" (n counted from 0 at the start of the file).
std::string markerList(const std::vector<double>& cutTimes, double fps, double startTime = 0.0);

// <format .../> of the video: id, Final Cut Pro's name when it has one, frameDuration,
// width and height; ends in a line feed.
std::string formatElement(const ExportMedia& media);

// The markers document: media.videoUrl as asset and browser clip in the event
// "Vexlo Assets", both starting at the file's start timecode, with markerList of cutTimes
// (media times, in the order given).
std::string markersDocument(const std::string& name, const std::vector<double>& cutTimes,
                            double fps, const ExportMedia& media);

// The clip ranges the cuts divide the video into, in timecode seconds: [s, cut1), [cut1,
// cut2), ... [cutN, s + duration), s = startTime, each cut moved to its frame
// (frameIndex) and the cuts taken in time order. Cuts outside the video are held at its
// ends, and a range that would be empty (a cut on frame 0, in the last frame's place, or two
// cuts on one frame) is left out, so the ranges are contiguous and cover every frame once.
std::vector<QXTimeRange> segments(const std::vector<double>& cutTimesInForce, double startTime,
                                  double duration, double fps);

// The timeline document: media.sourceVideoUrl as asset and browser clip in the event
// "<name> Event", and the project "<name> Project" (name: last path component of
// media.videoUrl) whose storyline holds one clip per range of segments.
std::string timelineDocument(const ExportMedia& media, const std::vector<QXTimeRange>& segments,
                             const std::string& comment);
// The same with transitions: as markers over their frames (on the clip that holds the
// first one), or as transition elements (a cross dissolve over their frames) between the
// clips of their edit.
std::string timelineDocument(const ExportMedia& media, const std::vector<QXTimeRange>& segments,
                             const std::string& comment,
                             const std::vector<TransitionSpan>& transitions, TransitionsAs as);

// The credit line of the timeline document: "... - Build: " + the build string.
std::string timelineComment();

// The frames in the video: media.frameCount, else frameIndex(duration, fps).
std::int64_t frameCount(const ExportMedia& media);

// The shots the cuts divide the video into, as frames [first, end): the frame version of
// segments (same rules), from 0 to frameCount(media).
std::vector<FrameRange> shotFrames(const std::vector<double>& cutTimesInForce,
                                   const ExportMedia& media);

// The document of a format and kind. cutsInForce in the order of the cut list: FCPXML
// markers keep that order; the other formats list the cuts in time order. CSV is the same
// for both kinds. comment: the FCPXML timeline's credit line. A transition among the cuts
// is a marker over its frames named by its kind and length ("Dissolve, 12 frames"); on a
// timeline its edit is the cut at its middle, and `transitions` says whether it is also
// marked there or written as the format's transition. CSV rows then carry kind, start and
// end. Without transitions every document is what it was before they existed.
std::string exportDocument(Format format, Kind kind, const ExportMedia& media,
                           const std::vector<ExportCut>& cutsInForce, const std::string& comment,
                           TransitionsAs transitions = TransitionsAs::markers);

// "fcpxml", "otio", "edl", "csv": the file extension, and the name vexlo-cli takes.
const char* formatName(Format format);
std::optional<Format> formatFromName(std::string_view name);
// "FCPXML", "OTIO", "EDL", "CSV": the name people read.
const char* formatTitle(Format format);

// Where a video's document goes: same folder and base name, the format's extension
// ("fcpxml" without a format); absent without a video. A video whose own extension is the
// format's gets its own path: writeDocument refuses it.
std::optional<fs::path> exportUrl(const std::optional<fs::path>& videoUrl,
                                  Format format = Format::fcpxml);

// Writes atomically; false when it could not (an earlier file at url stays as it was, and
// *error, when given, holds the reason). A link at url is replaced, never written through;
// url naming one of inputs (the video, by device and inode) is refused.
bool writeDocument(const std::string& xml, const fs::path& url, std::error_code* error = nullptr,
                   const std::vector<fs::path>& inputs = {});

}  // namespace VexloExport
