#include "platform/editlist/CSVWriter.h"

#include <cmath>

#include "platform/kit/Text.h"
#include "platform/kit/Utf8.h"

namespace {

// Well-formed UTF-8; line breaks and tabs stay (inside quotes), other control bytes go.
std::string cleanField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
      out += kUtf8ReplacementCharacter;
      ++at;
      continue;
    }
    const char c = text[at];
    const bool control = length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    if (!control || c == '\n' || c == '\r' || c == '\t') out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace

namespace CSVWriter {

std::string field(const std::string& text) {
  const std::string clean = cleanField(text);
  const bool quote = clean.find_first_of(",\"\r\n") != std::string::npos ||
                     (!clean.empty() && (clean.front() == ' ' || clean.back() == ' ' ||
                                         clean.front() == '\t' || clean.back() == '\t'));
  if (!quote) return clean;
  std::string out = "\"";
  for (char c : clean) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string cutList(const EditListMedia& media, const std::vector<CSVCut>& cuts) {
  const std::string file = field(media.name);
  std::string out = kHeader;
  out += '\n';
  for (const CSVCut& cut : cuts) {
    const double seconds =
        media.rate.num > 0 ? double(cut.frame) * double(media.rate.den) / double(media.rate.num) : 0.0;
    out += std::to_string(cut.frame);
    out += ',';
    out += numText(seconds);
    out += ',';
    out += EditList::timecode(media.startFrame + cut.frame, media.rate, media.dropFrame);
    out += ',';
    if (std::isfinite(cut.value)) out += numText(cut.value);  // else empty: no number
    out += ',';
    out += field(cut.behaviour);
    out += ',';
    out += file;
    out += '\n';
  }
  return out;
}

}  // namespace CSVWriter
