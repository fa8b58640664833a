#pragma once
// What the edit-list writers (OpenTimelineIO, CMX 3600 EDL, CSV) are built from, and the
// frame-exact timecode they share. Everything counts whole frames of the file's exact
// rate: frame 0 is the first frame of the file, and a timecode is the file's start
// timecode plus that frame number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/Rational.h"

// One media file as the documents describe it.
struct EditListMedia {
  std::string name;             // shown as clip and title (normally the file name)
  std::string url;              // where the file is: a file:// URL
  Rational rate{25, 1};       // exact frames per second (30000/1001, 25/1, ...)
  std::int64_t startFrame = 0;  // the start timecode as a frame number (0: none)
  bool dropFrame = false;       // the timecode counts drop frame (29.97 and 59.94 only)
  std::int64_t frameCount = 0;  // frames in the file
};

// Frames [first, end) of the file: one shot.
struct FrameRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
  bool operator==(const FrameRange&) const = default;
};

// A marker over frames [frame, frame + frames) of the file, with its name and colour
// (empty: the document's colour for cuts).
struct EditListMarker {
  std::int64_t frame = 0;
  std::int64_t frames = 1;
  std::string name;
  std::string color;
};

// The colour of a transition's marker: cuts are yellow.
inline constexpr const char* kTransitionMarkerColor = "PURPLE";

// A gradual transition (a dissolve, a fade) of the file: frames first to last (inclusive),
// the edit it stands for on a cut timeline (the first frame of the new shot there, normally
// its middle), and its name ("Dissolve, 12 frames").
struct EditListTransition {
  std::int64_t first = 0, last = 0;
  std::int64_t edit = 0;
  std::string name;
  std::int64_t frames() const { return last - first + 1; }
};

// How a timeline writes its transitions: markers over their frames, or the format's own
// transition element at their edit.
enum class TransitionElements { markers, transitions };

namespace EditList {

// Whole frames to a timecode second: 30 at 29.97, 25 at 25; at least 1.
std::int64_t nominalRate(Rational rate);
// Whether a drop-frame count applies: asked for, and the rate is 30000/1001 or 60000/1001.
bool countsDropFrame(Rational rate, bool dropFrame);

// "HH:MM:SS:FF" of a frame number (00:00:00:00 = frame 0), or "HH:MM:SS;FF" counted as
// a drop-frame timecode track counts (frame labels 00 and 01, four at 59.94, skipped at
// every minute but each tenth). Hours wrap at 24 as timecode does; negative frames are 0.
std::string timecode(std::int64_t frame, Rational rate, bool dropFrame);

// The frame number of 01:00:00:00 (01:00:00;00 drop frame): where a timeline starts when
// the file has no timecode of its own.
std::int64_t oneHourFrame(Rational rate, bool dropFrame);
// The frames of 24 hours of timecode (00:00:00:00 up to midnight): where timecode wraps.
std::int64_t dayFrames(Rational rate, bool dropFrame);

// Text that a one-line field may hold: well-formed UTF-8 (a broken byte becomes U+FFFD)
// without control characters (each becomes a space).
std::string oneLine(std::string_view text);

}  // namespace EditList
