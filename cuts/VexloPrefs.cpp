#include "cuts/VexloPrefs.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/kit/JU.h"
#include "platform/kit/Prefs.h"
#include "platform/kit/Text.h"

using json = nlohmann::json;
using Method = VexloPrefs::Analysis::Method;
using FirstPassEvery = VexloPrefs::Analysis::FirstPassEvery;
using ExportKind = VexloPrefs::Export::Kind;
using ExportFormat = VexloPrefs::Export::Format;
using TransitionsAs = VexloPrefs::Export::TransitionsAs;

namespace {

// Strict readers: nlohmann's own get<> converts between numbers and Booleans, which the
// stored document must not do. Each throws a text that names the key; the decoder turns any
// exception into "no record", and decodeProblem gives its text.
const json& member(const json& object, const char* key) {
  if (!object.is_object()) throw std::runtime_error("is not an object");
  const auto found = object.find(key);
  if (found == object.end()) throw std::runtime_error(std::string(key) + " is missing");
  return *found;
}

// A group of the document; what is wrong inside it is named "group.key".
template <class Group>
Group readGroup(const json& document, const char* name) {
  const json& group = member(document, name);
  if (!group.is_object()) throw std::runtime_error(std::string(name) + " is not an object");
  try {
    return group.get<Group>();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(name) + "." + e.what());
  }
}

bool readBool(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_boolean()) throw std::runtime_error(std::string(key) + " is not a Boolean");
  return value.get<bool>();
}

float readFloat(const json& object, const char* key) {
  const json& value = member(object, key);
  if (!value.is_number()) throw std::runtime_error(std::string(key) + " is not a number");
  return value.get<float>();
}

std::int64_t readInteger(const json& object, const char* key) {
  const json& value = member(object, key);
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw std::runtime_error(std::string(key) + " is out of range");
  }
  if (!value.is_number_integer()) throw std::runtime_error(std::string(key) + " is not an integer");
  return value.get<std::int64_t>();
}

template <class E>
E readEnum(const json& object, const char* key, std::optional<E> (*fromRaw)(std::int64_t)) {
  std::optional<E> value = fromRaw(readInteger(object, key));
  if (!value) throw std::runtime_error(std::string(key) + " is not a listed value");
  return *value;
}

}  // namespace

// --- Enumerations

std::int64_t rawValue(Method value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(FirstPassEvery value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(ExportKind value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(ExportFormat value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(TransitionsAs value) { return static_cast<std::int64_t>(value); }

std::optional<TransitionsAs> transitionsAsFromRawValue(std::int64_t raw) {
  switch (raw) {
    case 0: return TransitionsAs::markers;
    case 1: return TransitionsAs::transitions;
    default: return std::nullopt;
  }
}

std::optional<Method> methodFromRawValue(std::int64_t raw) {
  switch (raw) {
    case 0: return Method::detailed;
    case 1: return Method::faster;
    default: return std::nullopt;
  }
}

std::optional<FirstPassEvery> firstPassEveryFromRawValue(std::int64_t raw) {
  if ((raw >= 0 && raw <= 8) || raw == 100) return static_cast<FirstPassEvery>(raw);
  return std::nullopt;
}

std::optional<ExportKind> exportKindFromRawValue(std::int64_t raw) {
  switch (raw) {
    case 0: return ExportKind::markers;
    case 1: return ExportKind::timeline;
    default: return std::nullopt;
  }
}

std::optional<ExportFormat> exportFormatFromRawValue(std::int64_t raw) {
  switch (raw) {
    case 0: return ExportFormat::fcpxml;
    case 1: return ExportFormat::otio;
    case 2: return ExportFormat::edl;
    case 3: return ExportFormat::csv;
    default: return std::nullopt;
  }
}

std::int64_t frames(FirstPassEvery value) {
  switch (value) {
    case FirstPassEvery::none: return 0;
    case FirstPassEvery::frames03: return 3;
    case FirstPassEvery::frames05: return 5;
    case FirstPassEvery::frames10: return 10;
    case FirstPassEvery::frames15: return 15;
    case FirstPassEvery::frames30: return 30;
    case FirstPassEvery::frames45: return 45;
    case FirstPassEvery::frames60: return 60;
    case FirstPassEvery::frames150: return 150;
    case FirstPassEvery::frames300: return 300;
  }
  return 0;
}

// --- JSON of the groups, keys in the order of the fields

void to_json(json& j, const VexloPrefs::Analysis& v) {
  j = json::object();
  j["analysis"] = rawValue(v.analysis);
  j["firstPassEvery"] = rawValue(v.firstPassEvery);
  j["sensitivity"] = v.sensitivity;
  j["dualPass"] = v.dualPass;
  j["firstPassThreshold"] = v.firstPassThreshold;
  j["multithread"] = v.multithread;
  j["nThreads"] = v.nThreads;
  j["findTransitions"] = v.findTransitions;
}

void from_json(const json& j, VexloPrefs::Analysis& v) {
  VexloPrefs::Analysis read;
  read.analysis = readEnum<Method>(j, "analysis", methodFromRawValue);
  read.firstPassEvery = readEnum<FirstPassEvery>(j, "firstPassEvery", firstPassEveryFromRawValue);
  read.sensitivity = readFloat(j, "sensitivity");
  read.dualPass = readBool(j, "dualPass");
  read.firstPassThreshold = readFloat(j, "firstPassThreshold");
  read.multithread = readBool(j, "multithread");
  read.nThreads = readInteger(j, "nThreads");
  // Optional: documents saved before it existed look for transitions.
  if (j.contains("findTransitions")) read.findTransitions = readBool(j, "findTransitions");
  v = read;
}

void to_json(json& j, const VexloPrefs::PostAnalysis& v) {
  j = json::object();
  j["threshold"] = v.threshold;
  j["filterSpikes"] = v.filterSpikes;
}

void from_json(const json& j, VexloPrefs::PostAnalysis& v) {
  VexloPrefs::PostAnalysis read;
  read.threshold = readFloat(j, "threshold");
  read.filterSpikes = readBool(j, "filterSpikes");
  v = read;
}

void to_json(json& j, const VexloPrefs::Export& v) {
  j = json::object();
  j["export"] = rawValue(v.export_);
  j["format"] = rawValue(v.format);
  j["openImmediatelyInFCPX"] = v.openImmediatelyInFCPX;
  j["transitionsInTimelines"] = rawValue(v.transitionsInTimelines);
}

void from_json(const json& j, VexloPrefs::Export& v) {
  VexloPrefs::Export read;
  read.export_ = readEnum<ExportKind>(j, "export", exportKindFromRawValue);
  // Optional: a document saved before formats existed is an FCPXML export. A format that
  // is there must be a listed one, as every other value.
  if (j.contains("format")) read.format = readEnum<ExportFormat>(j, "format", exportFormatFromRawValue);
  read.openImmediatelyInFCPX = readBool(j, "openImmediatelyInFCPX");
  if (j.contains("transitionsInTimelines"))
    read.transitionsInTimelines =
        readEnum<TransitionsAs>(j, "transitionsInTimelines", transitionsAsFromRawValue);
  v = read;
}

VexloPrefs nlohmann::adl_serializer<VexloPrefs>::from_json(const json& j) {
  VexloPrefs prefs = VexloPrefs::defaults();
  if (!j.is_object()) throw std::runtime_error("the settings are not an object");
  prefs.analysis = readGroup<VexloPrefs::Analysis>(j, "analysis");
  prefs.postAnalysis = readGroup<VexloPrefs::PostAnalysis>(j, "postAnalysis");
  prefs.export_ = readGroup<VexloPrefs::Export>(j, "export");
  return prefs;
}

void nlohmann::adl_serializer<VexloPrefs>::to_json(json& j, const VexloPrefs& v) {
  j = json::object();
  j["analysis"] = v.analysis;
  j["postAnalysis"] = v.postAnalysis;
  j["export"] = v.export_;
}

// --- The record

VexloPrefs::VexloPrefs() {
  // All or nothing: a document that does not decode leaves every group at its default.
  const std::string text = prefs_getValueString(storeKey, "", false);
  if (text.empty()) return;  // a fresh installation
  std::optional<VexloPrefs> stored = decode(text);
  if (!stored) {
    prefs_reportProblem("settings file " + prefs_storeFile().string() + ": not valid (" +
                        decodeProblem(text) + "), using the defaults");
    return;
  }
  for (const std::string& moved : stored->holdToLimits())
    prefs_reportProblem("settings file " + prefs_storeFile().string() + ": " + moved);
  analysis = stored->analysis;
  postAnalysis = stored->postAnalysis;
  export_ = stored->export_;
}

namespace {

// "100000", "-5", "2.5": whole numbers without a fraction or an exponent.
std::string plainNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  return numText(value);
}

template <class T>
void holdTo(T& value, T low, T high, const char* name, std::vector<std::string>& moved) {
  if (value >= low && value <= high) return;
  const T held = value < low ? low : high;  // a value above, or one that is not a number
  moved.push_back(std::string(name) + " " + plainNumber(double(value)) + " is out of range (" +
                  plainNumber(double(low)) + " to " + plainNumber(double(high)) + "), using " +
                  plainNumber(double(held)));
  value = held;
}

}  // namespace

std::vector<std::string> VexloPrefs::holdToLimits() {
  std::vector<std::string> moved;
  holdTo(analysis.sensitivity, Limits::minSensitivity, Limits::maxSensitivity, "sensitivity", moved);
  holdTo(analysis.firstPassThreshold, Limits::minFirstPassThreshold, Limits::maxFirstPassThreshold,
         "firstPassThreshold", moved);
  holdTo(analysis.nThreads, Limits::minThreads, Limits::maxThreads, "nThreads", moved);
  holdTo(postAnalysis.threshold, Limits::minThreshold, Limits::maxThreshold, "threshold", moved);
  return moved;
}

int VexloPrefs::Analysis::workerThreads(int cores) const {
  const std::int64_t held = std::clamp(nThreads, Limits::minThreads, Limits::maxThreads);
  return int(std::min<std::int64_t>(held, std::max(cores, 1)));
}

VexloPrefs VexloPrefs::defaults() { return VexloPrefs(NoLoad{}); }

bool VexloPrefs::save() const { return prefs_setValueString(storeKey, encode(), false); }

std::int64_t VexloPrefs::framesToSkip() const {
  return analysis.analysis == Method::faster ? frames(analysis.firstPassEvery) : 1;
}

std::string VexloPrefs::encode() const { return JU::encodeToString(*this); }

std::optional<VexloPrefs> VexloPrefs::decode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return JU::decodeFromString<VexloPrefs>(text);
}

std::string VexloPrefs::decodeProblem(const std::string& text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return "not JSON";
  try {
    (void)document.get<VexloPrefs>();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
