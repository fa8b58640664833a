#include "app/cli/CliOutcome.h"

#include <charconv>
#include <cstdint>

namespace {

std::string optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "";
}

std::optional<std::int64_t> numberOf(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

CliOutcome outcomeOf(std::size_t index, const CliFileResult& r, double seconds) {
  CliOutcome o;
  o.index = index;
  o.jsonLine = jsonLine(r);
  o.textReport = textReport(r);
  if (r.notice) o.noticeLine = noticeLine(r);
  if (r.error) o.errorLine = errorLine(r);
  o.failed = r.error.has_value();
  o.interrupted = r.interrupted;
  o.row.path = r.file;
  o.row.frames = r.frames;
  if (r.fps) o.row.fps = std::to_string(r.fps->num) + "/" + std::to_string(r.fps->den);
  if (r.frames) o.row.cuts = std::int64_t(r.cuts.size());
  if (r.frames) o.row.transitions = std::int64_t(r.transitions.size());
  o.row.status = r.skipped ? "skipped" : r.error ? "failed" : "ok";
  o.row.error = r.error.value_or("");
  o.row.seconds = seconds;
  return o;
}

CliMessage encodeOutcome(const CliOutcome& o) {
  char seconds[64];
  const auto [end, ec] = std::to_chars(seconds, seconds + sizeof seconds, o.row.seconds);
  return {"result",
          std::to_string(o.index),
          o.jsonLine,
          o.textReport,
          o.noticeLine,
          o.errorLine,
          o.failed ? "1" : "0",
          o.interrupted ? "1" : "0",
          o.row.path,
          optionalNumber(o.row.frames),
          o.row.fps,
          optionalNumber(o.row.cuts),
          optionalNumber(o.row.transitions),
          o.row.status,
          o.row.error,
          ec == std::errc() ? std::string(seconds, end) : "0"};
}

std::optional<CliOutcome> decodeOutcome(const CliMessage& m) {
  if (m.size() != 16 || m[0] != "result") return std::nullopt;
  const std::optional<std::int64_t> index = numberOf(m[1]);
  if (!index || *index < 0) return std::nullopt;
  CliOutcome o;
  o.index = std::size_t(*index);
  o.jsonLine = m[2];
  o.textReport = m[3];
  o.noticeLine = m[4];
  o.errorLine = m[5];
  o.failed = m[6] == "1";
  o.interrupted = m[7] == "1";
  o.row.path = m[8];
  o.row.frames = numberOf(m[9]);
  o.row.fps = m[10];
  o.row.cuts = numberOf(m[11]);
  o.row.transitions = numberOf(m[12]);
  o.row.status = m[13];
  o.row.error = m[14];
  double seconds = 0;
  std::from_chars(m[15].data(), m[15].data() + m[15].size(), seconds);
  o.row.seconds = seconds;
  return o;
}
