#include "platform/fcpxml/FCPXMLUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "platform/kit/Files.h"
#include "platform/kit/Utf8.h"

namespace {

// The NTSC family: k × 1000/1001 frames per second.
constexpr std::array<std::int64_t, 6> kNtscBases = {24, 30, 48, 60, 120, 240};
// Times on a timebase that cannot be used count whole milliseconds, so the text stays valid.
constexpr Rational kFallbackRate{1000, 1};

Rational reduced(Rational r) {
  if (r.den < 0) {
    r.num = -r.num;
    r.den = -r.den;
  }
  if (r.num <= 0 || r.den <= 0) return {0, 1};
  const std::int64_t g = std::gcd(r.num, r.den);
  return {r.num / g, r.den / g};
}

std::optional<Rational> ntscRate(double fps) {
  for (std::int64_t k : kNtscBases) {
    if (std::fabs(fps - double(k) * 1000.0 / 1001.0) < 0.01) return Rational{k * 1000, 1001};
  }
  return std::nullopt;
}

Rational rateFromDouble(double fps) {
  if (!std::isfinite(fps) || fps <= 0 || fps > 1e6) return kFallbackRate;
  const double whole = std::round(fps);
  if (std::fabs(fps - whole) < 1e-6) return {std::int64_t(whole), 1};
  if (auto ntsc = ntscRate(fps)) return *ntsc;
  // The simplest fraction that matches: 12.5 -> 25/2, 7.5 -> 15/2.
  for (std::int64_t den = 2; den <= 1001; ++den) {
    const double num = std::round(fps * double(den));
    if (std::fabs(num / double(den) - fps) < 1e-9 * fps) return reduced({std::int64_t(num), den});
  }
  return reduced({std::llround(fps * 1000.0), 1000});
}

std::string intText(std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Text that XML accepts: well-formed UTF-8 (a broken byte becomes U+FFFD), no control
// characters; tab, line feed and carriage return go through `controls`.
template <typename ControlFn>
std::string cleanText(std::string_view text, ControlFn controls) {
  // DEL is allowed in XML and stays; other control characters cannot appear in XML 1.0.
  return cleanUtf8(text, [&](std::string& out, char c) {
    if (c == 0x7F)
      out += c;
    else
      controls(out, c);
  });
}

std::string attr(std::string_view name, const std::string& value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += FCPXMLUtils::escape(value);
  out += '"';
  return out;
}

// An attribute whose value is known to need no escaping (times, numbers).
std::string rawAttr(std::string_view name, const std::string& value) {
  return " " + std::string(name) + "=\"" + value + "\"";
}

void appendBlock(std::string& out, const std::string& block) {
  if (block.empty()) return;
  out += block;
  if (block.back() != '\n') out += '\n';
}

// Ends an element whose opening tag is in out: "/>" without children, else the children
// and the closing tag.
void closeElement(std::string& out, const std::string& children, const char* tag) {
  if (children.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  appendBlock(out, children);
  out += "</";
  out += tag;
  out += ">\n";
}

bool isDropFrameRate(const Rational& rate) {
  return rate == Rational{30000, 1001} || rate == Rational{60000, 1001};
}

std::string tcFormat(bool dropFrame, const Rational& rate) {
  return (dropFrame && isDropFrameRate(rate)) ? "DF" : "NDF";
}

// "file:///..." stays as given; a path becomes its percent-encoded file:// URL.
std::string fileUrl(const std::string& src) {
  if (src.rfind("file://", 0) == 0) return src;
  return fu_fileURLString(fs::path(src));
}

// Indents one element per line, four spaces per level of nesting.
std::string indented(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  int depth = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    const bool closing = line.starts_with("</");
    if (closing && depth > 0) --depth;
    out.append(std::size_t(depth) * 4, ' ');
    out.append(line);
    out += '\n';
    const bool opening = line.starts_with("<") && !closing && !line.starts_with("<?") &&
                         !line.starts_with("<!") && !line.ends_with("/>") &&
                         line.find("</") == std::string_view::npos;
    if (opening) ++depth;
  }
  return out;
}

// Comment text: one line without "--" (which ends a comment early). getXML puts it
// between spaces, so a trailing '-' is harmless.
std::string commentText(const std::string& comment) {
  std::string text = cleanText(comment, [](std::string& out, char) { out += ' '; });
  std::string out;
  for (char c : text) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  return out;
}

}  // namespace

FCPXMLTimebase::FCPXMLTimebase(double framesPerSecond) : rate(rateFromDouble(framesPerSecond)) {}

FCPXMLTimebase::FCPXMLTimebase(Rational exactRate) {
  Rational r = reduced(exactRate);
  if (r.num == 0) {
    rate = kFallbackRate;
  } else if (auto ntsc = ntscRate(r.value()); ntsc && r.den != 1) {
    rate = *ntsc;  // 2997/100 and friends are the NTSC rate they stand for
  } else {
    rate = r;
  }
}

namespace FCPXMLUtils {

std::string escape(const std::string& text) {
  const std::string clean = cleanText(text, [](std::string& out, char c) {
    if (c == '\t' || c == '\n' || c == '\r') out += c;
  });
  std::string out;
  out.reserve(clean.size() + 16);
  for (char c : clean) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A literal tab or line feed would be read back as a space.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::int64_t frameAt(double time, FCPXMLTimebase timebase) {
  const double frames = time * double(timebase.rate.num) / double(timebase.rate.den);
  if (!std::isfinite(frames)) return 0;
  // Far beyond any video; keeps the numerator frames × den inside 64 bits.
  const double limit = std::min(1e15, 9e18 / double(timebase.rate.den));
  return std::llround(std::clamp(frames, -limit, limit));
}

std::string framesValue(std::int64_t frames, FCPXMLTimebase timebase) {
  if (frames == 0) return "0s";
  const std::int64_t numerator = frames * timebase.rate.den;
  if (timebase.rate.num == 1) return intText(numerator) + "s";
  return intText(numerator) + "/" + intText(timebase.rate.num) + "s";
}

std::string getTimeValue(double time, FCPXMLTimebase timebase) {
  return framesValue(frameAt(time, timebase), timebase);
}

std::string getTime(double time, FCPXMLTimebase timebase) {
  return "\"" + getTimeValue(time, timebase) + "\"";
}

std::string getFormat(double frameRate, int width, int height) {
  const Rational rate = FCPXMLTimebase(frameRate).rate;
  struct RateName {
    Rational rate;
    const char* name;
  };
  // The project rates FCPXML 1.8 knows.
  static const std::array<RateName, 10> kRates = {{{{24000, 1001}, "2398"},
                                                   {{24, 1}, "24"},
                                                   {{25, 1}, "25"},
                                                   {{30000, 1001}, "2997"},
                                                   {{30, 1}, "30"},
                                                   {{48000, 1001}, "4795"},
                                                   {{48, 1}, "48"},
                                                   {{50, 1}, "50"},
                                                   {{60000, 1001}, "5994"},
                                                   {{60, 1}, "60"}}};
  struct SizeName {
    int width, height;
    const char* name;
  };
  // Rasters Final Cut Pro has presets for, by the names it writes.
  static const std::array<SizeName, 7> kSizes = {{{1920, 1080, "1080"},
                                                  {1280, 720, "720"},
                                                  {640, 360, "640x360"},
                                                  {640, 480, "640x480"},
                                                  {960, 540, "960x540"},
                                                  {3840, 2160, "3840x2160"},
                                                  {4096, 2160, "4096x2160"}}};
  const char* rateName = nullptr;
  for (const auto& r : kRates) {
    if (r.rate == rate) rateName = r.name;
  }
  const char* sizeName = nullptr;
  for (const auto& s : kSizes) {
    if (s.width == width && s.height == height) sizeName = s.name;
  }
  if (!rateName || !sizeName) return {};
  return std::string("FFVideoFormat") + sizeName + "p" + rateName;
}

std::string getMarker(double time, FCPXMLTimebase timebase, const std::string& value, bool toDo,
                      const std::optional<FCPXMLEvid>& evid) {
  std::string out = "<marker";
  out += rawAttr("start", getTimeValue(time, timebase));
  out += rawAttr("duration", framesValue(1, timebase));
  out += attr("value", value);
  if (toDo) out += rawAttr("completed", "0");
  if (evid && !evid->note.empty()) out += attr("note", evid->note);
  out += "/>\n";
  return out;
}

std::string getSpanMarker(double time, std::int64_t frames, FCPXMLTimebase timebase,
                          const std::string& value) {
  std::string out = "<marker";
  out += rawAttr("start", getTimeValue(time, timebase));
  out += rawAttr("duration", framesValue(std::max<std::int64_t>(frames, 1), timebase));
  out += attr("value", value);
  out += "/>\n";
  return out;
}

std::string getTransition(const std::string& name, std::int64_t offset, std::int64_t frames,
                          FCPXMLTimebase timebase) {
  std::string out = "<transition";
  out += attr("name", name);
  out += rawAttr("offset", framesValue(offset, timebase));
  out += rawAttr("duration", framesValue(std::max<std::int64_t>(frames, 1), timebase));
  out += "/>\n";
  return out;
}

std::string getAsset(const std::string& id, const std::string& name, const std::string& src,
                     double start, double duration, std::optional<bool> hasAudio,
                     bool audioSources, int audioChannels, int audioRate,
                     const std::string& markers, bool /*forAsset*/, FCPXMLTimebase timebase,
                     const std::optional<std::string>& format) {
  std::string out = "<asset";
  out += attr("id", id);
  out += attr("name", name);
  out += attr("src", fileUrl(src));
  out += rawAttr("start", getTimeValue(start, timebase));
  out += rawAttr("duration", getTimeValue(duration, timebase));
  if (format) {
    out += rawAttr("hasVideo", "1");
    out += attr("format", *format);
  }
  if (hasAudio != std::optional<bool>(false)) {
    if (hasAudio) out += rawAttr("hasAudio", "1");
    if (audioSources) out += rawAttr("audioSources", "1");
    out += rawAttr("audioChannels", intText(audioChannels));
    out += rawAttr("audioRate", intText(audioRate));
  }
  closeElement(out, markers, "asset");
  return out;
}

std::string getAssetClip(const std::string& name, const std::string& reference,
                         double timelineStartTime, double timelineEndTime,
                         double assetStartTime, FCPXMLTimebase timebase, double duration,
                         const std::string& audioRole, const std::string& format,
                         const std::string& markers,
                         const std::optional<std::vector<std::string>>& keywords,
                         bool forAsset, bool dropFrame) {
  std::int64_t lengthFrames = frameAt(duration, timebase);
  std::string out = "<asset-clip";
  out += attr("ref", reference);
  if (!forAsset) {
    const std::int64_t offset = frameAt(timelineStartTime, timebase);
    out += rawAttr("offset", framesValue(offset, timebase));
    lengthFrames = frameAt(timelineEndTime, timebase) - offset;
  }
  out += attr("name", name);
  out += rawAttr("start", getTimeValue(assetStartTime, timebase));
  out += rawAttr("duration", framesValue(lengthFrames, timebase));
  if (!format.empty()) out += attr("format", format);
  out += rawAttr("tcFormat", tcFormat(dropFrame, timebase.rate));
  if (!audioRole.empty()) out += attr("audioRole", audioRole);

  std::string children = markers;
  if (keywords && !keywords->empty()) {
    std::string list;
    for (const auto& keyword : *keywords) list += (list.empty() ? "" : ", ") + keyword;
    children += "<keyword" + rawAttr("start", getTimeValue(assetStartTime, timebase)) +
                rawAttr("duration", framesValue(lengthFrames, timebase)) + attr("value", list) +
                "/>\n";
  }
  closeElement(out, children, "asset-clip");
  return out;
}

std::string getAttachedClip(const std::string& name, int lane, const std::string& reference,
                            double timelineStartTime, double timelineEndTime,
                            double assetStartTime, FCPXMLTimebase timebase,
                            const std::string& role,
                            const std::optional<std::string>& audioChannelSourceRole,
                            const std::optional<std::string>& format,
                            const std::string& markers, bool doSrcRole, int channels) {
  const std::int64_t offset = frameAt(timelineStartTime, timebase);
  const std::int64_t length = frameAt(timelineEndTime, timebase) - offset;
  std::string out = "<asset-clip";
  out += attr("ref", reference);
  if (lane != 0) out += rawAttr("lane", intText(lane));
  out += rawAttr("offset", framesValue(offset, timebase));
  out += attr("name", name);
  out += rawAttr("start", getTimeValue(assetStartTime, timebase));
  out += rawAttr("duration", framesValue(length, timebase));
  if (format && !format->empty()) out += attr("format", *format);
  if (!role.empty()) out += attr("audioRole", role);

  std::string children = markers;
  if (doSrcRole && channels > 0) {
    std::string sourceChannels;
    for (int c = 1; c <= channels; ++c) {
      sourceChannels += (c > 1 ? ", " : "") + intText(c);
    }
    children += "<audio-channel-source" + rawAttr("srcCh", sourceChannels) +
                attr("role", audioChannelSourceRole.value_or(role)) + "/>\n";
  }
  closeElement(out, children, "asset-clip");
  return out;
}

std::string getLibraryWithAssets(const std::string& eventName, const std::string& assets) {
  std::string out = "<library>\n<event" + attr("name", eventName) + ">\n";
  appendBlock(out, assets);
  out += "</event>\n</library>\n";
  return out;
}

std::string getLibrary(const std::string& eventName, const std::string& assetString,
                       const std::string& projectName, double sequenceDuration,
                       FCPXMLTimebase timebase, const std::string& sequenceFormat,
                       const std::string& spine, bool dropFrame) {
  std::string out = "<library>\n<event" + attr("name", eventName) + ">\n";
  appendBlock(out, assetString);
  out += "<project" + attr("name", projectName) + ">\n";
  out += "<sequence" + attr("format", sequenceFormat) +
         rawAttr("duration", getTimeValue(sequenceDuration, timebase)) +
         rawAttr("tcStart", "0s") + rawAttr("tcFormat", tcFormat(dropFrame, timebase.rate)) +
         rawAttr("audioLayout", "stereo") + rawAttr("audioRate", "48k") + ">\n";
  out += "<spine>\n";
  appendBlock(out, spine);
  out += "</spine>\n</sequence>\n</project>\n</event>\n</library>\n";
  return out;
}

std::string getXML(const std::string& resources, const std::string& library,
                   const std::string& comment) {
  std::string body = "<fcpxml version=\"" + std::string(kVersion) + "\">\n<resources>\n";
  appendBlock(body, resources);
  body += "</resources>\n";
  appendBlock(body, library);
  body += "</fcpxml>\n";

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n";
  if (!comment.empty()) out += "<!-- " + commentText(comment) + " -->\n";
  out += indented(body);
  return out;
}

}  // namespace FCPXMLUtils
