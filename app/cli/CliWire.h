#pragma once
// The messages between vexlo-cli and its worker processes (--jobs): a list of byte strings,
// written as "<count>;" and then "<length>:<bytes>" per field, so that any file name (spaces,
// newlines, bytes that are not UTF-8) passes unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using CliMessage = std::vector<std::string>;

std::string encodeMessage(const CliMessage& fields);

// Takes bytes as they come from a pipe and hands out whole messages.
class CliMessageReader {
 public:
  void feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole message; absent when more bytes are needed or the stream is broken.
  std::optional<CliMessage> next();
  // The bytes cannot be a message (a worker that printed something else).
  bool broken() const { return broken_; }
  bool empty() const { return buffer_.empty(); }

 private:
  // Reads "<digits><end>" at `at`; absent when incomplete (or sets broken_).
  std::optional<std::size_t> number(std::size_t& at, char end);

  std::string buffer_;
  bool broken_ = false;
};
