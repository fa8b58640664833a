#pragma once
// JSON of a record and back, through nlohmann::json's to_json/from_json of the type.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/kit/JsonDepth.h"

namespace JU {

template <class T>
std::string encodeToString(const T& value) {
  return nlohmann::json(value).dump();
}

// Absent when the text is not JSON, is nested deeper than kMaxJsonDepth, or does not decode
// as T (missing key, wrong type...).
template <class T>
std::optional<T> decodeFromString(const std::string& text) {
  if (!json_nestingWithin(text)) return std::nullopt;
  try {
    auto json = nlohmann::json::parse(text);
    return json.get<T>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace JU
