#pragma once
// The facts of a video file, read once per version of the file and shared by every part
// that asks (the movie utilities, and through them the session, the engine and the export;
// the frame generator, the player, the transcoder): a process-wide cache keyed by the
// file's path and identity (size and modification time), so that a file replaced on disk
// is read again. Opening a file and reading its facts costs tens of milliseconds, and a
// file without a sample table is read end to end to count its frames.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/media/MediaProbe.h"

namespace media {

struct VideoFacts {
  VideoTrack track;          // as probeVideoTrack reads it
  double duration = 0;       // frameCount / rate, nudged up so that duration * rate
                             // truncated gives frameCount back
  double startTime = 0;      // the start timecode in seconds; 0 without one
  bool dropFrame = false;    // the start timecode counts drop-frame (HH:MM:SS;FF)
  int audioSampleRate = 0;   // 0 without an audio track
  int audioChannels = 0;
  std::vector<double> keyFrameTimes;  // media seconds, ascending; empty when unknown
};

// The facts of path; null when it is not a readable video (that answer is kept too, for
// the same version of the file). input, when given, is the file opened already: it is
// probed when the facts are not known yet, instead of opening the file once more.
std::shared_ptr<const VideoFacts> videoFacts(const std::filesystem::path& path,
                                             AVFormatContext* input = nullptr);

// How often the facts of a file were read from it since the process started (tests and
// benchmarks; inputOpens() in Decoder.h counts every opening).
std::uint64_t videoFactsReads();

}  // namespace media
