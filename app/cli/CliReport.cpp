#include "app/cli/CliReport.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/TransitionSpan.h"
#include "app/cli/CliText.h"
#include "cuts/VexloExport.h"
#include "platform/kit/Text.h"

namespace {

std::string fpsText(const Rational& rate) {
  return std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// "25", "29.97": the rate as people read it.
std::string fpsForPeople(const Rational& rate) {
  if (rate.den == 1) return std::to_string(rate.num);
  std::string text = strUt_doubleToString(rate.value(), 3);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
  return text;
}

// A finite JSON number; a value that is not finite has no JSON form and becomes null.
std::string jsonNumber(double value) { return std::isfinite(value) ? numText(value) : "null"; }
std::string jsonNumber(float value) { return std::isfinite(value) ? numText(value) : "null"; }

}  // namespace

std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonLine(const CliFileResult& r) {
  std::string line = "{\"file\": " + jsonString(r.file);
  line += ", \"fps\": " + (r.fps ? jsonString(fpsText(*r.fps)) : "null");
  line += ", \"frames\": " + (r.frames ? std::to_string(*r.frames) : "null");
  line += ", \"framesRead\": " + (r.framesRead ? std::to_string(*r.framesRead) : "null");
  line += ", \"framesListed\": " + (r.framesListed ? std::to_string(*r.framesListed) : "null");
  line += ", \"method\": " + jsonString(r.method);
  line += ", \"cuts\": [";
  for (std::size_t k = 0; k < r.cuts.size(); ++k) {
    const CliCut& c = r.cuts[k];
    if (k) line += ", ";
    line += "{\"frame\": " + std::to_string(c.frame) + ", \"time\": " + jsonNumber(c.time) +
            ", \"timecode\": " + jsonString(c.timecode) + ", \"value\": " + jsonNumber(c.value) +
            ", \"behaviour\": " + jsonString(c.behaviour) + "}";
  }
  line += "], \"transitions\": [";
  for (std::size_t k = 0; k < r.transitions.size(); ++k) {
    const CliTransition& t = r.transitions[k];
    if (k) line += ", ";
    line += "{\"kind\": " + jsonString(t.kind) + ", \"first\": " + std::to_string(t.first) +
            ", \"last\": " + std::to_string(t.last) + ", \"start\": " + jsonNumber(t.start) +
            ", \"end\": " + jsonNumber(t.end) + ", \"start_timecode\": " + jsonString(t.startTimecode) +
            ", \"end_timecode\": " + jsonString(t.endTimecode) + ", \"frame\": " + std::to_string(t.frame) +
            ", \"behaviour\": " + jsonString(t.behaviour) + "}";
  }
  line += "], \"export\": " + (r.exportPath ? jsonString(*r.exportPath) : "null");
  line += ", \"exports\": {";
  for (std::size_t k = 0; k < r.exports.size(); ++k)
    line += (k ? ", " : "") + jsonString(r.exports[k].format) + ": " + jsonString(r.exports[k].path);
  line += "}";
  line += ", \"error\": " + (r.error ? jsonString(*r.error) : "null");
  if (r.skipped) line += ", \"skipped\": true";
  return line + "}";
}

std::string textReport(const CliFileResult& r) {
  if (!r.fps || !r.frames) return "";  // nothing was analysed; the error line says why
  std::string text = terminalSafe(r.file) + ": " + std::to_string(r.cuts.size()) +
                     (r.cuts.size() == 1 ? " cut" : " cuts") +
                     (r.transitions.empty() ? ""
                      : ", " + std::to_string(r.transitions.size()) +
                            (r.transitions.size() == 1 ? " transition" : " transitions")) +
                     " (" + fpsForPeople(*r.fps) +
                     " fps, " + std::to_string(*r.frames) + " frames, " + r.method + ")\n";
  for (const CliCut& c : r.cuts) {
    text += "  " + c.timecode + "  frame " + std::to_string(c.frame) + "  value " +
            strUt_doubleToString(c.value, 2) + "\n";
  }
  for (const CliTransition& t : r.transitions) {
    const std::optional<TransitionKind> kind = transitionKindFromKey(t.kind);
    const std::string label =
        kind ? transitionLabel(TransitionSpan{t.first, t.last, *kind}) : t.kind;
    text += "  " + t.startTimecode + " - " + t.endTimecode + "  frames " + std::to_string(t.first) +
            "-" + std::to_string(t.last) + "  " + label + "\n";
  }
  for (const CliExport& e : r.exports) {
    const std::optional<VexloExport::Format> format = VexloExport::formatFromName(e.format);
    const std::string title = format ? VexloExport::formatTitle(*format) : e.format;
    // The CSV cut list is the same for both kinds.
    const std::string kind = e.format == "csv" ? "" : " (" + r.exportKind + ")";
    text += "  " + title + kind + ": " + terminalSafe(e.path) + "\n";
  }
  return text;
}

std::string errorLine(const CliFileResult& r) {
  return "vexlo-cli: " + terminalSafe(r.file + ": " + r.error.value_or("failed"));
}

std::string noticeLine(const CliFileResult& r) {
  return "vexlo-cli: " + terminalSafe(r.file + ": " + r.notice.value_or(""));
}
