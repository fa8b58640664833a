#include "app/cli/CliSummary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli/CliReport.h"
#include "platform/kit/Files.h"

namespace fs = std::filesystem;

namespace {

const char* const kCsvHeader = "path,frames,fps,cuts,transitions,status,error,seconds";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Seconds with three decimals, never with the locale's comma.
std::string secondsText(double seconds) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(seconds) ? seconds : 0.0,
                                       std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buffer, end) : "0.000";
}

std::optional<std::int64_t> integerOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double doubleOf(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// RFC 4180: a field with a comma, quote, CR or LF is quoted, its quotes doubled.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The records of a CSV text; absent when a quote is left open.
std::optional<std::vector<std::vector<std::string>>> csvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldStarted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      quoted = fieldStarted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      fieldStarted = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      record.push_back(std::move(field));
      records.push_back(std::move(record));
      record.clear();
      field.clear();
      fieldStarted = false;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) return std::nullopt;
  if (fieldStarted || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

std::optional<CliSummaryFormat> summaryFormatOf(const fs::path& file) {
  const std::string suffix = lower(file.extension().string());
  if (suffix == ".csv") return CliSummaryFormat::csv;
  if (suffix == ".jsonl") return CliSummaryFormat::jsonl;
  return std::nullopt;
}

std::string CliSummary::text(const std::vector<CliSummaryRow>& rows, CliSummaryFormat format) {
  std::string out;
  if (format == CliSummaryFormat::csv) {
    out = std::string(kCsvHeader) + "\n";
    for (const CliSummaryRow& r : rows) {
      out += csvField(r.path) + "," + (r.frames ? std::to_string(*r.frames) : "") + "," + csvField(r.fps) + "," +
             (r.cuts ? std::to_string(*r.cuts) : "") + "," + (r.transitions ? std::to_string(*r.transitions) : "") +
             "," + csvField(r.status) + "," + csvField(r.error) + "," +
             secondsText(r.seconds) + "\n";
    }
    return out;
  }
  for (const CliSummaryRow& r : rows) {
    out += "{\"path\": " + jsonString(r.path) + ", \"frames\": " + (r.frames ? std::to_string(*r.frames) : "null") +
           ", \"fps\": " + (r.fps.empty() ? "null" : jsonString(r.fps)) +
           ", \"cuts\": " + (r.cuts ? std::to_string(*r.cuts) : "null") +
           ", \"transitions\": " + (r.transitions ? std::to_string(*r.transitions) : "null") +
           ", \"status\": " + jsonString(r.status) +
           ", \"error\": " + (r.error.empty() ? "null" : jsonString(r.error)) +
           ", \"seconds\": " + secondsText(r.seconds) + "}\n";
  }
  return out;
}

std::optional<std::vector<CliSummaryRow>> CliSummary::parse(const std::string& text, CliSummaryFormat format) {
  std::vector<CliSummaryRow> rows;
  if (format == CliSummaryFormat::csv) {
    const auto records = csvRecords(text);
    if (!records) return std::nullopt;
    if (records->empty()) return rows;
    std::string header;
    for (std::size_t k = 0; k < records->front().size(); ++k) header += (k ? "," : "") + records->front()[k];
    if (header != kCsvHeader) return std::nullopt;
    for (std::size_t k = 1; k < records->size(); ++k) {
      const std::vector<std::string>& f = (*records)[k];
      if (f.size() != 8) return std::nullopt;
      rows.push_back({f[0], integerOf(f[1]), f[2], integerOf(f[3]), integerOf(f[4]), f[5], f[6], doubleOf(f[7])});
    }
    return rows;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
    if (!row.is_object() || !row.contains("path") || !row["path"].is_string() || !row.contains("status") ||
        !row["status"].is_string())
      return std::nullopt;
    CliSummaryRow r;
    r.path = row["path"];
    r.status = row["status"];
    if (row.contains("frames") && row["frames"].is_number_integer()) r.frames = row["frames"].get<std::int64_t>();
    if (row.contains("fps") && row["fps"].is_string()) r.fps = row["fps"];
    if (row.contains("cuts") && row["cuts"].is_number_integer()) r.cuts = row["cuts"].get<std::int64_t>();
    if (row.contains("transitions") && row["transitions"].is_number_integer())
      r.transitions = row["transitions"].get<std::int64_t>();
    if (row.contains("error") && row["error"].is_string()) r.error = row["error"];
    if (row.contains("seconds") && row["seconds"].is_number()) r.seconds = row["seconds"];
    rows.push_back(std::move(r));
  }
  return rows;
}

std::optional<CliSummary> CliSummary::open(const fs::path& file, std::string* error) {
  const std::optional<CliSummaryFormat> format = summaryFormatOf(file);
  if (!format) {
    if (error) *error = file.string() + ": a summary ends in .csv or .jsonl";
    return std::nullopt;
  }
  CliSummary summary(file, *format);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return summary;
  if (!fs::is_regular_file(status)) {
    if (error) *error = file.string() + ": not a regular file; the summary is not written there";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    if (error) *error = file.string() + ": cannot be read";
    return std::nullopt;
  }
  const std::optional<std::vector<CliSummaryRow>> rows = parse(text.str(), *format);
  if (!rows) {
    if (error) *error = file.string() + ": not a summary of vexlo-cli; it is left as it is";
    return std::nullopt;
  }
  for (const CliSummaryRow& row : *rows) summary.add(row);
  summary.dirty_ = false;
  return summary;
}

void CliSummary::add(const CliSummaryRow& row) {
  dirty_ = true;
  const auto found = byPath_.find(row.path);
  if (found == byPath_.end()) {
    byPath_[row.path] = rows_.size();
    rows_.push_back(row);
    return;
  }
  CliSummaryRow& earlier = rows_[found->second];
  if (row.status == "skipped" && earlier.status == "ok") return;  // the run that did it says more
  earlier = row;
}

bool CliSummary::write(std::string* error) {
  std::error_code ec;
  if (!fu_writeFileAtomically(file_, text(rows_, format_), &ec)) {
    if (error) *error = "could not write the summary " + file_.string() + ": " + ec.message();
    return false;
  }
  dirty_ = false;
  lastWrite_ = std::chrono::steady_clock::now();
  return true;
}

bool CliSummary::writeIfDue(std::string* error) {
  if (!dirty_ || std::chrono::steady_clock::now() - lastWrite_ < std::chrono::seconds(1)) return true;
  return write(error);
}
