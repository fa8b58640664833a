#include "app/cli/CliWire.h"

namespace {
constexpr std::size_t kMaxField = std::size_t(1) << 30;  // nothing we send comes near it
constexpr std::size_t kMaxFields = 64;
}  // namespace

std::string encodeMessage(const CliMessage& fields) {
  std::string out = std::to_string(fields.size()) + ";";
  for (const std::string& field : fields) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
  }
  return out;
}

std::optional<std::size_t> CliMessageReader::number(std::size_t& at, char end) {
  std::size_t value = 0;
  std::size_t digits = 0;
  for (; at < buffer_.size(); ++at, ++digits) {
    const char c = buffer_[at];
    if (c == end && digits > 0) {
      ++at;
      return value;
    }
    if (c < '0' || c > '9' || digits >= 10) {
      broken_ = true;
      return std::nullopt;
    }
    value = value * 10 + std::size_t(c - '0');
  }
  return std::nullopt;  // more bytes needed
}

std::optional<CliMessage> CliMessageReader::next() {
  if (broken_) return std::nullopt;
  std::size_t at = 0;
  const std::optional<std::size_t> count = number(at, ';');
  if (!count) return std::nullopt;
  if (*count > kMaxFields) {
    broken_ = true;
    return std::nullopt;
  }
  CliMessage fields;
  for (std::size_t k = 0; k < *count; ++k) {
    const std::optional<std::size_t> length = number(at, ':');
    if (!length) return std::nullopt;
    if (*length > kMaxField) {
      broken_ = true;
      return std::nullopt;
    }
    if (buffer_.size() - at < *length) return std::nullopt;
    fields.push_back(buffer_.substr(at, *length));
    at += *length;
  }
  buffer_.erase(0, at);
  return fields;
}
