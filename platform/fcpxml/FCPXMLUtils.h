#pragma once
// Our FCPXML writer: each operation returns one fragment of an FCPXML 1.8 document as text.
//
// Why 1.8: it is the lowest version that has everything the two export documents need
// (asset-clip since 1.6; a format's width/height/frameDuration override its name since 1.7),
// and every Final Cut Pro from 10.4.1 on imports it, while a version newer than the user's
// application is refused. 1.8 keeps the media location on asset@src; 1.9 moved it into a
// media-rep child without adding anything these documents use.
//
// Conventions of every fragment:
// - one element per line, no indentation: getXML indents the whole document;
// - attribute values escaped (& < > " ', tab and line feed as &#9; and &#10;, text that is
//   not UTF-8 repaired), so any name stays well-formed;
// - every time is a whole number of frames of the timebase's exact frame duration,
//   written "N/Ds" with D the rate's numerator ("1001/30000s" is one frame at 29.97),
//   "0s" for zero; a time between frames goes to the nearest frame;
// - numbers never depend on the user's locale.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Rational.h"

// The rate whose frames the times of a fragment count. A double within 0.01 of an NTSC rate
// (23.976, 29.97, 47.952, 59.94, 119.88, 239.76) is that rate (24000/1001, ...); any other
// double is read as the simplest fraction that matches it (25.0 -> 25/1, 12.5 -> 25/2).
// A rate of 0, below 0 or not a number counts whole milliseconds (1000/1), so the text
// stays valid.
struct FCPXMLTimebase {
  FCPXMLTimebase(double framesPerSecond);  // NOLINT: a plain fps is the usual timebase
  FCPXMLTimebase(Rational exactRate);    // NOLINT: the stream's exact rate, reduced
  Rational rate;                         // frames per second, reduced
};

// What a marker may carry beyond its value: a note shown in the marker's window.
struct FCPXMLEvid {
  std::string note;
};

namespace FCPXMLUtils {

inline constexpr const char* kVersion = "1.8";

// The whole document: XML declaration, doctype, the comment (left out when empty), then
// <fcpxml> with <resources> (the given elements) and the library, indented four spaces
// per level.
std::string getXML(const std::string& resources, const std::string& library,
                   const std::string& comment);

// A library with one event that holds assetString (browser clips) and a project whose
// sequence lasts sequenceDuration in sequenceFormat and whose spine holds the given clips.
// The sequence starts at timecode 0, stereo at 48 kHz; dropFrame shows its timecode as
// drop frame (only at 29.97 and 59.94).
std::string getLibrary(const std::string& eventName, const std::string& assetString,
                       const std::string& projectName, double sequenceDuration,
                       FCPXMLTimebase timebase, const std::string& sequenceFormat,
                       const std::string& spine, bool dropFrame = false);

// A library with one event that holds the given browser clips.
std::string getLibraryWithAssets(const std::string& eventName, const std::string& assets);

// An asset: one media file. src is a file path, written as a percent-encoded file:// URL.
// hasAudio true writes hasAudio="1" with the audio attributes; false writes none of them
// (how Final Cut Pro describes a file without sound); absent writes the audio attributes
// without hasAudio. audioSources false leaves audioSources out. markers are child elements
// (1.8 allows only metadata there; normally empty). With format, the asset is a video asset
// in that format (hasVideo="1"); start and duration count frames of timebase.
// forAsset: the asset is described for a browser clip of its own (no difference in 1.8;
// kept for the callers' argument lists).
std::string getAsset(const std::string& id, const std::string& name, const std::string& src,
                     double start, double duration, std::optional<bool> hasAudio,
                     bool audioSources, int audioChannels, int audioRate,
                     const std::string& markers, bool forAsset, FCPXMLTimebase timebase,
                     const std::optional<std::string>& format = std::nullopt);

// An asset-clip of the whole asset reference. forAsset true: a browser clip (in an event),
// source range assetStartTime .. + duration; the timeline times are not written. forAsset
// false: a clip on a storyline at timelineStartTime that lasts until timelineEndTime, from
// assetStartTime in the source. audioRole and format are left out when empty; markers are
// child elements (getMarker); keywords become one keyword element over the clip.
std::string getAssetClip(const std::string& name, const std::string& reference,
                         double timelineStartTime, double timelineEndTime,
                         double assetStartTime, FCPXMLTimebase timebase, double duration,
                         const std::string& audioRole, const std::string& format,
                         const std::string& markers,
                         const std::optional<std::vector<std::string>>& keywords,
                         bool forAsset, bool dropFrame = false);

// A clip of reference on a storyline: lane (0 = the storyline itself, written only when
// not 0), offset timelineStartTime, source start assetStartTime, lasting until
// timelineEndTime. Start and end are rounded to frames separately, so clips whose end and
// next start are the same time follow each other without gap or overlap. role is the audio
// role (left out when empty); with doSrcRole and channels > 0 the source channels 1..channels
// get audioChannelSourceRole (else role) through an audio-channel-source child.
std::string getAttachedClip(const std::string& name, int lane, const std::string& reference,
                            double timelineStartTime, double timelineEndTime,
                            double assetStartTime, FCPXMLTimebase timebase,
                            const std::string& role,
                            const std::optional<std::string>& audioChannelSourceRole,
                            const std::optional<std::string>& format,
                            const std::string& markers, bool doSrcRole, int channels);

// Final Cut Pro's name of the video format: "FFVideoFormat1080p2997",
// "FFVideoFormat3840x2160p25", ...; empty when the raster or the rate is not one of its
// presets (Final Cut Pro then writes no name and relies on the format's attributes).
std::string getFormat(double frameRate, int width = 1920, int height = 1080);

// The time as an attribute value WITH its double quotes: "\"1001/30000s\"", "\"0s\"".
std::string getTime(double time, FCPXMLTimebase timebase);
// The same without quotes.
std::string getTimeValue(double time, FCPXMLTimebase timebase);
// The nearest whole frame of timebase at time (0 for an unusable timebase).
std::int64_t frameAt(double time, FCPXMLTimebase timebase);
// The time value of a whole number of frames.
std::string framesValue(std::int64_t frames, FCPXMLTimebase timebase);

// A marker over `frames` frames from time (a transition: its frames), valued value.
std::string getSpanMarker(double time, std::int64_t frames, FCPXMLTimebase timebase,
                          const std::string& value);
// A transition on a storyline between two clips: a cross dissolve of `frames` frames from
// timeline frame `offset`, named name.
std::string getTransition(const std::string& name, std::int64_t offset, std::int64_t frames,
                          FCPXMLTimebase timebase);

// A marker of one frame at time; toDo makes it a to-do marker (completed="0").
std::string getMarker(double time, FCPXMLTimebase timebase, const std::string& value, bool toDo,
                      const std::optional<FCPXMLEvid>& evid);

// Text as an XML attribute value (no quotes added); also right for element content.
std::string escape(const std::string& text);

}  // namespace FCPXMLUtils
