#include "platform/editlist/CSVWriter.h"

#include <cmath>

#include "platform/kit/Text.h"
#include "platform/kit/Utf8.h"

namespace {

// Well-formed UTF-8; line breaks and tabs stay (inside quotes), other control bytes go.
std::string cleanField(const std::string& text) {
  return cleanUtf8(text, [](std::string& out, char c) {
    if (c == '\n' || c == '\r' || c == '\t') out += c;
  });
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
