#pragma once
// Readers of the exported edit lists, written apart from the writers so that the tests read
// the documents as another application would: a CMX 3600 EDL reader (events, comments,
// timecodes back to frame numbers, drop frame included), the schema rules of the
// OpenTimelineIO documents, and an RFC 4180 CSV reader.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/MU.h"

namespace editlist_test {

// --- Timecodes

// Frame number of "HH:MM:SS:FF" (or ";FF", drop frame) at a rate; absent when malformed.
inline std::optional<std::int64_t> timecodeFrame(const std::string& text, Rational rate) {
  static const std::regex form(R"((\d\d):(\d\d):(\d\d)([:;])(\d{2,3}))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  const std::int64_t fps = std::max<std::int64_t>(1, std::llround(rate.value()));
  const std::int64_t h = std::stoll(m[1]), mi = std::stoll(m[2]), s = std::stoll(m[3]),
                     f = std::stoll(m[5]);
  if (mi >= 60 || s >= 60 || f >= fps) return std::nullopt;
  std::int64_t frame = ((h * 60 + mi) * 60 + s) * fps + f;
  if (m[4] == ";") {
    // Drop frame: labels 00 and 01 (00 to 03 at 59.94) do not exist at minutes not
    // divisible by ten.
    const std::int64_t skipped = fps / 15;
    const std::int64_t minutes = h * 60 + mi;
    if (mi % 10 != 0 && s == 0 && f < skipped) return std::nullopt;
    frame -= skipped * (minutes - minutes / 10);
  }
  return frame;
}

// --- CMX 3600

struct EdlEvent {
  std::string number, reel, track, transition;
  std::string transitionLength;  // a dissolve's ("D") or wipe's frames, "012"
  std::string sourceIn, sourceOut, recordIn, recordOut;
  std::vector<std::string> comments;  // the "* ..." lines after the event, without "* "
};

struct EdlDocument {
  std::string title;
  std::string fcm;  // "DROP FRAME", "NON-DROP FRAME"
  std::vector<EdlEvent> events;
  std::vector<std::string> problems;  // lines the reader could not place
};

inline EdlDocument readEdl(const std::string& text) {
  EdlDocument doc;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    if (line.rfind("TITLE: ", 0) == 0 && lineNumber == 1) {
      doc.title = line.substr(7);
    } else if (line.rfind("FCM: ", 0) == 0) {
      doc.fcm = line.substr(5);
    } else if (std::isdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream words(line);
      EdlEvent e;
      std::string extra;
      words >> e.number >> e.reel >> e.track >> e.transition;
      // A dissolve or wipe gives its length before the timecodes.
      if (e.transition != "C") words >> e.transitionLength;
      words >> e.sourceIn >> e.sourceOut >> e.recordIn >> e.recordOut;
      if (!words || (words >> extra)) doc.problems.push_back("event fields: " + line);
      doc.events.push_back(e);
    } else if (line.rfind("* ", 0) == 0 && !doc.events.empty()) {
      doc.events.back().comments.push_back(line.substr(2));
    } else {
      doc.problems.push_back("line " + std::to_string(lineNumber) + ": " + line);
    }
  }
  return doc;
}

// The comment after "<key>: " of an event, or absent.
inline std::optional<std::string> edlComment(const EdlEvent& e, const std::string& key) {
  for (const std::string& c : e.comments)
    if (c.rfind(key + ": ", 0) == 0) return c.substr(key.size() + 2);
  return std::nullopt;
}

struct EdlLocator {
  std::int64_t frame;  // record timecode frame
  std::string color, text;
};

inline std::vector<EdlLocator> edlLocators(const EdlEvent& e, Rational rate) {
  static const std::regex loc(R"(LOC: (\S+) (\w+)\s+(.*))");
  std::vector<EdlLocator> out;
  for (const std::string& c : e.comments) {
    std::smatch m;
    if (!std::regex_match(c, m, loc)) continue;
    out.push_back({timecodeFrame(m[1], rate).value_or(-1), m[2], m[3]});
  }
  return out;
}

// --- OpenTimelineIO

using Json = nlohmann::json;

// What a check of an OTIO document found.
struct OtioTrack {
  std::vector<std::int64_t> sourceStarts;  // each clip's source_range start (frames)
  std::vector<std::int64_t> durations;     // each clip's frames
  std::vector<std::int64_t> markerFrames;  // marked_range starts of every clip's markers
  std::vector<std::string> markerNames;
  std::vector<std::int64_t> markerLengths;  // frames of each marker
  // Transitions between clips: the clip they come before, and their offsets in frames.
  struct Transition {
    std::size_t beforeClip;
    std::int64_t inOffset, outOffset;
    std::string name, type;
  };
  std::vector<Transition> transitions;
  std::vector<std::string> targetUrls;
  std::vector<std::string> clipNames;
  std::optional<std::int64_t> availableStart, availableFrames;
  std::optional<std::int64_t> globalStart;
  std::string timelineName;
};

// A whole number of frames at exactly `rate`; fails the test otherwise.
inline std::int64_t otioFrames(const Json& time, double rate, const std::string& where) {
  EXPECT_EQ(time.value("OTIO_SCHEMA", ""), "RationalTime.1") << where;
  EXPECT_TRUE(time.at("rate").is_number()) << where;
  EXPECT_TRUE(time.at("value").is_number()) << where;
  EXPECT_EQ(time.at("rate").get<double>(), rate) << where << ": the exact rate";
  const double value = time.at("value").get<double>();
  EXPECT_EQ(value, std::floor(value)) << where << ": whole frames";
  return std::int64_t(value);
}

inline void otioRange(const Json& range, double rate, const std::string& where,
                      std::int64_t& start, std::int64_t& frames) {
  EXPECT_EQ(range.value("OTIO_SCHEMA", ""), "TimeRange.1") << where;
  start = otioFrames(range.at("start_time"), rate, where + ".start_time");
  frames = otioFrames(range.at("duration"), rate, where + ".duration");
}

// Every object carries a schema that OpenTimelineIO 0.15 reads natively, with the fields
// its reader requires; the one track's clips and markers are collected.
inline OtioTrack checkOtio(const std::string& text, double rate) {
  OtioTrack out;
  const Json doc = Json::parse(text);
  // Objects that are plain dictionaries: metadata and the media_references map.
  const std::set<std::string> schemas = {"Timeline.1",          "Stack.1",  "Track.1",
                                         "Clip.2",              "Marker.2", "TimeRange.1",
                                         "RationalTime.1", "ExternalReference.1",
                                         "Transition.1"};
  std::function<void(const Json&, const std::string&)> everyObject = [&](const Json& j,
                                                                         const std::string& at) {
    if (j.is_object()) {
      const bool plain = at.ends_with(".metadata") || at.ends_with(".media_references");
      if (!plain) {
        EXPECT_TRUE(j.contains("OTIO_SCHEMA")) << at;
        EXPECT_TRUE(schemas.count(j.value("OTIO_SCHEMA", ""))) << at << ": " << j.value("OTIO_SCHEMA", "");
      }
      for (const auto& [key, value] : j.items()) everyObject(value, at + "." + key);
    } else if (j.is_array()) {
      for (std::size_t k = 0; k < j.size(); ++k) everyObject(j[k], at + "[" + std::to_string(k) + "]");
    }
  };
  everyObject(doc, "timeline");

  EXPECT_EQ(doc.at("OTIO_SCHEMA"), "Timeline.1");
  out.timelineName = doc.at("name");
  if (doc.contains("global_start_time") && !doc["global_start_time"].is_null())
    out.globalStart = otioFrames(doc["global_start_time"], rate, "global_start_time");
  const Json& stack = doc.at("tracks");
  EXPECT_EQ(stack.at("OTIO_SCHEMA"), "Stack.1");
  EXPECT_EQ(stack.at("children").size(), 1u) << "one track";
  const Json& track = stack.at("children").at(0);
  EXPECT_EQ(track.at("OTIO_SCHEMA"), "Track.1");
  EXPECT_EQ(track.at("kind"), "Video");
  std::int64_t position = 0;
  for (const Json& clip : track.at("children")) {
    const std::string where = "clip " + std::to_string(out.durations.size());
    if (clip.at("OTIO_SCHEMA") == "Transition.1") {
      // Between two clips, overlapping the one before and the one after.
      EXPECT_FALSE(out.durations.empty()) << where << ": a transition before the first clip";
      out.transitions.push_back({out.durations.size(),
                                 otioFrames(clip.at("in_offset"), rate, where + ".in_offset"),
                                 otioFrames(clip.at("out_offset"), rate, where + ".out_offset"),
                                 clip.at("name"), clip.at("transition_type")});
      continue;
    }
    EXPECT_EQ(clip.at("OTIO_SCHEMA"), "Clip.2") << where;
    EXPECT_TRUE(clip.at("enabled").get<bool>()) << where;
    std::int64_t start = 0, frames = 0;
    otioRange(clip.at("source_range"), rate, where + ".source_range", start, frames);
    EXPECT_GT(frames, 0) << where;
    out.sourceStarts.push_back(start);
    out.durations.push_back(frames);
    out.clipNames.push_back(clip.at("name"));
    position += frames;
    const std::string key = clip.at("active_media_reference_key");
    const Json& reference = clip.at("media_references").at(key);
    EXPECT_EQ(reference.at("OTIO_SCHEMA"), "ExternalReference.1") << where;
    out.targetUrls.push_back(reference.at("target_url"));
    std::int64_t availableStart = 0, availableFrames = 0;
    otioRange(reference.at("available_range"), rate, where + ".available_range", availableStart,
              availableFrames);
    // The clip lies inside what the file has.
    EXPECT_GE(start, availableStart) << where;
    EXPECT_LE(start + frames, availableStart + availableFrames) << where;
    out.availableStart = availableStart;
    out.availableFrames = availableFrames;
    for (const Json& marker : clip.at("markers")) {
      EXPECT_EQ(marker.at("OTIO_SCHEMA"), "Marker.2") << where;
      std::int64_t markerStart = 0, markerFrames = 0;
      otioRange(marker.at("marked_range"), rate, where + ".marker", markerStart, markerFrames);
      // Markers are in the clip's source time: inside the clip.
      EXPECT_GE(markerStart, start) << where;
      EXPECT_LT(markerStart, start + frames) << where;
      out.markerFrames.push_back(markerStart);
      out.markerNames.push_back(marker.at("name"));
      out.markerLengths.push_back(markerFrames);
    }
  }
  return out;
}

// --- CSV (RFC 4180)

inline std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    any = true;
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace editlist_test
