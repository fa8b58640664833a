#pragma once
// The run's summary file (--summary): a row per video with its path, frames, frame rate,
// cuts and transitions in force, status, error and seconds, as CSV or JSON lines (by the file's suffix).
// The whole file is rewritten atomically as the run goes, so a stopped run leaves the rows
// it finished and never half a row. The rows of an earlier summary at that path are kept
// (a resumed run completes it): a new row replaces the row of the same path, except that a
// skipped video keeps the row of the run that did it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class CliSummaryFormat { csv, jsonl };

// By the suffix (.csv, .jsonl, any case); absent for any other.
std::optional<CliSummaryFormat> summaryFormatOf(const std::filesystem::path& file);

struct CliSummaryRow {
  std::string path;                   // the video as given or found
  std::optional<std::int64_t> frames;
  std::string fps;                    // "30000/1001"; empty when unknown
  std::optional<std::int64_t> cuts;   // hard cuts in force
  std::optional<std::int64_t> transitions;  // dissolves, fades and dips in force
  std::string status;                 // "ok", "failed" or "skipped"
  std::string error;                  // why it failed; empty otherwise
  double seconds = 0;                 // wall time spent on the video
};

class CliSummary {
 public:
  // Reads an earlier summary at the path, if any. Absent, with *error set, when the file
  // cannot be read or is not a summary of this kind (it is then left alone).
  static std::optional<CliSummary> open(const std::filesystem::path& file, std::string* error);

  void add(const CliSummaryRow& row);
  const std::vector<CliSummaryRow>& rows() const { return rows_; }

  // Writes every row now; false with *error when the write failed (the earlier file stays).
  bool write(std::string* error);
  // Writes when a row came since the last write and that write is a second old or more.
  bool writeIfDue(std::string* error);

  static std::string text(const std::vector<CliSummaryRow>& rows, CliSummaryFormat format);
  // The rows of a summary's text; absent when it is not one.
  static std::optional<std::vector<CliSummaryRow>> parse(const std::string& text, CliSummaryFormat format);

 private:
  CliSummary(std::filesystem::path file, CliSummaryFormat format) : file_(std::move(file)), format_(format) {}

  std::filesystem::path file_;
  CliSummaryFormat format_;
  std::vector<CliSummaryRow> rows_;
  std::map<std::string, std::size_t> byPath_;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastWrite_{};
};
