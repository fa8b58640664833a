#pragma once
// What vexlo-cli reports per video, as text for people or as one JSON object per line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Rational.h"

struct CliCut {
  std::int64_t frame = 0;  // first frame of the new shot
  double time = 0;         // media seconds (frame / fps)
  std::string timecode;    // "HH:MM:SS:FF" including the start timecode
  float value = 0;         // normalised difference
  std::string behaviour;   // "threshold", "forceCut"
};

struct CliTransition {
  std::string kind;        // "dissolve", "fade_in_black", ... "dip_white"
  std::int64_t first = 0, last = 0;  // frames of the change, inclusive
  double start = 0, end = 0;         // media seconds: first / fps and (last + 1) / fps
  std::string startTimecode, endTimecode;  // of the first and the last frame
  std::int64_t frame = 0;  // the edit at its middle
  std::string behaviour;   // "threshold", "forceCut"
};

struct CliExport {
  std::string format;  // "fcpxml", "otio", "edl", "csv"
  std::string path;
};

struct CliFileResult {
  std::string file;                 // as given on the command line
  std::optional<Rational> fps;    // exact stream rate
  std::optional<std::int64_t> frames;
  // The frames of the file the analysis could read, and those its index lists (a damaged
  // index lists frames that cannot be read).
  std::optional<std::int64_t> framesRead, framesListed;
  std::string method;               // "faster" or "detailed"
  std::vector<CliCut> cuts;         // hard cuts in force, in time order
  std::vector<CliTransition> transitions;  // transitions in force, in time order
  std::optional<std::string> exportPath;  // the first document written
  std::vector<CliExport> exports;   // every document written, in the order asked for
  std::string exportKind;           // "markers" or "timeline" (text output)
  std::optional<std::string> error;
  std::optional<std::string> notice;  // a note for standard error that is no error
  bool skipped = false;      // --skip-existing: its exports are newer than the video
  bool interrupted = false;  // a signal stopped its analysis
};

// {"file": ..., "fps": "30000/1001", "frames": 100, "framesRead": 100, "framesListed": 100,
//  "method": "faster", "cuts": [...],
//  "transitions": [{"kind", "first", "last", "start", "end", "start_timecode",
//  "end_timecode", "frame", "behaviour"}...], "export": path or null, "exports":
//  {"fcpxml": path, "edl": path}, "error": null or message} on one line, with "skipped":
//  true for a video that --skip-existing skipped; numbers never depend on the locale.
std::string jsonLine(const CliFileResult& result);
// The text report on standard output (the error line goes to standard error separately).
// The lines for people print control characters in names written out (terminalSafe).
std::string textReport(const CliFileResult& result);
// "vexlo-cli: FILE: message".
std::string errorLine(const CliFileResult& result);
// "vexlo-cli: FILE: notice".
std::string noticeLine(const CliFileResult& result);
// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text);
