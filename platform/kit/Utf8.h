#pragma once
// UTF-8 checks shared by the document writers (FCPXML, the edit lists): names come from
// file names, which may hold any bytes.

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at text[at], 0 when it is not one
// (overlong forms, surrogates, code points above U+10FFFF and the non-characters U+FFFE
// and U+FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// U+FFFD, what a broken byte becomes.
inline constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

// The text as well-formed UTF-8, a broken byte replaced by U+FFFD; each one-byte control
// character (below 0x20, and DEL) goes to controls(out, c), which appends what it stands for.
template <typename ControlFn>
std::string cleanUtf8(std::string_view text, ControlFn controls) {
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
    if (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
      controls(out, c);
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}
