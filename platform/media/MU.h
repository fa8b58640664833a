#pragma once
// Movie utilities over FFmpeg's libraries. Every operation is safe on any file: a file
// that is missing, not a video, truncated or without a video track gives the absent,
// false, zero or empty answer listed here, never a crash or a hang.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/QXImage.h"
#include "platform/kit/Progress.h"
#include "platform/kit/Rational.h"

// What the media layer reads of a video (scripts/run prints it).
struct VideoInfo {
  double duration = 0;     // as getVideoDuration
  double startTime = 0;    // as getVideoStartTime
  Rational frameRate;    // exact stream rate (2997/100 read as 30000/1001)
  std::int64_t frameCount = 0;
  // The frames the file's index lists (or the file holds), counted on the grid: a frame of
  // its own for each; fewer than frameCount where a variable rate repeats frames.
  std::int64_t listedFrames = 0;
  // The longest pause in the timestamps closed up to keep the grid near the frames (seconds,
  // as the file has it; 0 when none was): the frames after it follow on a few frames later.
  double closedGapSeconds = 0;
  int width = 0, height = 0;  // picture size of the decoded frames (what images have)
  int rotation = 0;           // degrees clockwise to turn the picture for display: 0, 90, 180, 270
  std::string codec;          // FFmpeg codec name ("h264", "prores", ...)
  std::string startTimecode;  // "01:00:00:00" or "01:00:00;00" (drop frame); empty when none
  bool dropFrame = false;     // the start timecode counts drop-frame (29.97 or 59.94 with ';')
  bool hasAudio = false;
  std::vector<double> keyFrameTimes;  // media seconds of the key frames, ascending; empty when
                                      // the container does not list them
  int audioRate = 0;      // Hz of the sound track (44100, 48000); 0 without sound or unknown
  int audioChannels = 0;  // channels of the sound track; 0 without sound or unknown
};

namespace MU {

// Seconds of video: frameCount / rate, nudged up by the smallest amount so that the
// duration times the rate, truncated, gives back frameCount. 0 when there is no video.
double getVideoDuration(const std::filesystem::path& url);
// The start timecode in seconds (QuickTime timecode track or "timecode" tag, drop-frame
// aware: frames counted as the timecode does, times the exact frame duration); 0 when none.
double getVideoStartTime(const std::filesystem::path& url);
// Frames per second; absent without a readable video track.
std::optional<float> getFrameRate(const std::filesystem::path& videoUrl);
std::optional<Rational> getExactFrameRate(const std::filesystem::path& videoUrl);
std::optional<VideoInfo> getVideoInfo(const std::filesystem::path& url);
// The frame shown at a media time (seconds from the first frame); absent past the end.
std::optional<QXImage> getFrameImage(const std::filesystem::path& url, double time);
bool isAVC(const std::filesystem::path& url);

// Writes a ProRes 422 (prores_ks, profile 422) .mov with PCM audio. Runs on a background
// thread and returns at once; the completion is called once, on that thread, with true
// only when the whole file was written, and otherwise with why it failed ("its folder cannot
// be written (Permission denied)", "the copy could not be written (No space left on
// device)"...). Never writes over an existing file: a destination that exists gives false
// and is left alone. A failed transcode leaves no partial file.
// progress (may be null) gets fractions 0..1 with "Transcoding..." texts. Setting *abort
// (may be null) stops the transcode between two frames: it deletes what it wrote and gives
// false.
using TranscodeAbort = std::shared_ptr<const std::atomic<bool>>;
using TranscodeCompletion = std::function<void(bool ok, const std::string& why)>;
void convertToProRes422(const std::filesystem::path& srcUrl, const std::filesystem::path& dstUrl,
                        TranscodeCompletion completion, QXProgress* progress = nullptr,
                        TranscodeAbort abort = nullptr);
// The same, on the caller's thread; returns the success (*why, when given: the reason of a
// failure).
bool convertToProRes422Sync(const std::filesystem::path& srcUrl,
                            const std::filesystem::path& dstUrl, QXProgress* progress = nullptr,
                            const std::atomic<bool>* abort = nullptr, std::string* why = nullptr);
// Writes the audio track as 16-bit PCM WAV; false without audio or on failure.
bool extractAudio(const std::filesystem::path& videoURL, const std::filesystem::path& audioURL);

}  // namespace MU
