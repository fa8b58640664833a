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

// The rows, with the span columns or without.
std::string rows(const EditListMedia& media, const std::vector<CSVCut>& cuts, bool spans);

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
  return rows(media, cuts, false);
}

std::string cutListWithSpans(const EditListMedia& media, const std::vector<CSVCut>& cuts) {
  return rows(media, cuts, true);
}

}  // namespace CSVWriter

namespace {

std::string rows(const EditListMedia& media, const std::vector<CSVCut>& cuts, bool spans) {
  using CSVWriter::field;
  const std::string file = field(media.name);
  std::string out = spans ? CSVWriter::kSpanHeader : CSVWriter::kHeader;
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
    if (spans) {
      out += ',' + field(cut.kind) + ',' + std::to_string(cut.first) + ',' + std::to_string(cut.last);
    }
    out += '\n';
  }
  return out;
}

}  // namespace
