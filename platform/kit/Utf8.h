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
