#pragma once
// What the media layer reads of a file's video track before decoding it: the exact frame
// rate, the frame count, the start timecode and the picture size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Libav.h"
#include "platform/media/MU.h"
#include "platform/media/TimestampGaps.h"

namespace media {

struct VideoTrack {
  int streamIndex = -1;
  AVRational timeBase{0, 1};
  Rational rate;                             // exact, near-NTSC rationals snapped
  std::int64_t startPts = AV_NOPTS_VALUE;      // the stream's start time, in timeBase
  std::int64_t frameCount = 0;
  int width = 0, height = 0;
  int rotation = 0;                            // clockwise degrees for display (0, 90, 180, 270)
  std::string codec;
  std::string timecode;                        // as tagged: "01:00:00:00" or "01:00:00;00"
  bool hasAudio = false;
  int audioStreamIndex = -1;
  int audioRate = 0;                           // Hz of the sound track; 0 without one
  int audioChannels = 0;                       // its channel count; 0 without one
  int keyFrameInterval = 0;                    // largest distance between key frames in the index; 0 unknown
  std::vector<std::int64_t> keyFrames;         // frame indices of the key frames, ascending; empty unknown
  // The timestamps do not step at one rate: rate is the nominal rate the file is conformed
  // to, and frame indices and frameCount count frames of its grid (FrameRateConform.h).
  bool variableRate = false;
  // Pauses in the timestamps closed up to keep the grid near the frames the file holds
  // (TimestampGaps.h); frame indices count frames of the closed-up time line.
  std::vector<TimestampGap> gaps;
  std::int64_t longestGapTicks = 0;  // the longest pause closed up, as the file has it
  std::int64_t listedFrames = 0;     // the frames the index lists (or the file holds)
};

// The first decodable video stream of an open file (cover pictures aside); -1 when none.
int findVideoStream(AVFormatContext* input);
int findAudioStream(AVFormatContext* input);

// Reads the video track of an open file. path is the same file: containers without a
// reliable sample count are read once more to count the video packets. Absent without a
// decodable video track, or when the container's index points past the end of the file
// (a truncated file).
std::optional<VideoTrack> probeVideoTrack(AVFormatContext* input,
                                          const std::filesystem::path& path);
// Opens and probes in one step.
std::optional<VideoTrack> probeVideoFile(const std::filesystem::path& path);

// 2997/100 -> 30000/1001, 23976/1000 -> 24000/1001, 2500/100 -> 25/1; others reduced.
Rational snapFrameRate(AVRational rate);

// Seconds of a timecode at a frame rate: its frame number (drop-frame counting for a ';'
// or '.' separator at 30000/1001 and 60000/1001) times the exact frame duration. Absent
// when the text is not a timecode. Hours wrap at 24: a start timecode is a time of day.
std::optional<double> timecodeSeconds(const std::string& timecode, Rational rate);

// Frame index of a presentation time: round((pts - start) * rate), exact in integers, on
// the closed-up time line.
std::int64_t frameIndexOf(std::int64_t pts, const VideoTrack& track);
// The presentation time of a frame index: start + index / rate, rounded down.
std::int64_t ptsOfFrame(std::int64_t index, const VideoTrack& track);

}  // namespace media
