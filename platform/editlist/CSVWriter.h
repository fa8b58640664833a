#pragma once
// The cut list as CSV (RFC 4180): a header row, then one row per cut with its frame, its
// time in seconds from the first frame, its timecode, its value, its behaviour and the
// file's name. Numbers are the shortest decimal that reads back to the same value and never
// follow the user's locale; a field holding a comma, a quote, a line break or leading or
// trailing spaces is quoted, quotes doubled. Rows end in a line feed.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/editlist/EditList.h"

struct CSVCut {
  std::int64_t frame = 0;  // first frame of the new shot, from the file's first frame
  float value = 0;         // the normalised difference
  std::string behaviour;   // "threshold", "forceCut"
  // With spans: "cut", or the transition's kind ("dissolve", "fade_out_black", ...), and
  // its first and last frame (a cut's own frame for both).
  std::string kind = "cut";
  std::int64_t first = 0, last = 0;
};

namespace CSVWriter {

inline constexpr const char* kHeader = "frame,time,timecode,value,behaviour,file";
// The header of a list that holds transitions: three more columns.
inline constexpr const char* kSpanHeader = "frame,time,timecode,value,behaviour,file,kind,start,end";

// One row per cut, in the order given.
std::string cutList(const EditListMedia& media, const std::vector<CSVCut>& cuts);
// The same with the columns kind, start and end (frames); frame is then the edit a
// transition stands for.
std::string cutListWithSpans(const EditListMedia& media, const std::vector<CSVCut>& cuts);

// A field as CSV writes it.
std::string field(const std::string& text);

}  // namespace CSVWriter
