#pragma once
// Every user setting of Vexlo, in three groups: how to analyse a video, how to turn the
// measured differences into cuts, and how to export. Persisted as one JSON document under
// the key "Vexlo.Prefs" in the per-user preference store.
//
// Decoding is strict: a missing key, a value of the wrong type or an unlisted raw value
// anywhere in the document makes the whole document unreadable, and every group keeps
// its defaults (there is no per-key fallback). Loading then holds each number to the range
// the settings panes offer (limits below) and reports a value it had to move, and a document
// that does not decode, once on the problem channel of the preference store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class VexloPrefs {
 public:
  static constexpr const char* storeKey = "Vexlo.Prefs";

  struct Analysis {
    // The analysis method (raw values are what the document stores).
    enum class Method : std::int64_t {
      detailed = 0,  // every frame is measured
      faster = 1,    // a first pass every N frames, refined where the picture changed
    };
    // The first-pass step of the faster method. The raw value of none is 100, not 9.
    enum class FirstPassEvery : std::int64_t {
      frames03 = 0,
      frames05 = 1,
      frames10 = 2,
      frames15 = 3,
      frames30 = 4,
      frames45 = 5,
      frames60 = 6,
      frames150 = 7,
      frames300 = 8,
      none = 100,
    };

    Method analysis = Method::faster;
    FirstPassEvery firstPassEvery = FirstPassEvery::frames10;
    float sensitivity = 10.0f;  // threshold of the faster method's first pass
    bool dualPass = false;
    float firstPassThreshold = 3.0f;
    bool multithread = false;
    std::int64_t nThreads = 4;
    // Look for dissolves, fades and dips after the analysis (JSON key "findTransitions";
    // documents saved before it existed have none and read as on).
    bool findTransitions = true;

    // The workers a multithreaded run starts: nThreads held to Limits and to the cores
    // the process may use (more workers than cores only contend for them, in time and in
    // the memory each worker's decoder holds).
    int workerThreads(int cores) const;

    bool operator==(const Analysis&) const = default;
  };

  struct PostAnalysis {
    float threshold = 3.0f;  // initial live cut threshold, on the normalised scale
    bool filterSpikes = true;

    bool operator==(const PostAnalysis&) const = default;
  };

  struct Export {
    enum class Kind : std::int64_t { markers = 0, timeline = 1 };
    // The document written: FCPXML, OpenTimelineIO, CMX 3600 EDL or a CSV cut list.
    enum class Format : std::int64_t { fcpxml = 0, otio = 1, edl = 2, csv = 3 };

    Kind export_ = Kind::markers;  // JSON key "export"
    // JSON key "format"; documents saved before formats existed have none and read as
    // fcpxml.
    Format format = Format::fcpxml;
    bool openImmediatelyInFCPX = false;  // open the written file in its default application
    // How a timeline export writes a transition: as a marker over its frames, or as the
    // format's own transition element (JSON key "transitionsInTimelines", raw values; absent
    // in older documents: markers). Markers by default: a transition laid over the
    // flattened video blends what is already blended.
    enum class TransitionsAs : std::int64_t { markers = 0, transitions = 1 };
    TransitionsAs transitionsInTimelines = TransitionsAs::markers;

    bool operator==(const Export&) const = default;
  };

  // The ranges the settings panes offer; loading holds stored values to them.
  struct Limits {
    static constexpr std::int64_t minThreads = 1, maxThreads = 256;
    static constexpr float minSensitivity = 0, maxSensitivity = 100;
    static constexpr float minFirstPassThreshold = 0, maxFirstPassThreshold = 100;
    static constexpr float minThreshold = 0, maxThreshold = 100;
  };

  // Loads the store: the defaults, replaced as a whole by the stored document when it
  // decodes, with every number then held to Limits. A document that does not decode and
  // each value that was moved are reported (prefs_reportProblem).
  VexloPrefs();
  // The defaults, without reading the store.
  static VexloPrefs defaults();

  // Writes the whole record to the store; false when the store could not be written
  // (the earlier document then stays in place).
  bool save() const;

  // The first-pass step the skipping runs get: the firstPassEvery frame count for the
  // faster method (0 for none), otherwise 1.
  std::int64_t framesToSkip() const;

  // Holds every number to Limits; returns a line per value that was moved
  // ("nThreads 100000 is out of range (1 to 256), using 256").
  std::vector<std::string> holdToLimits();

  // The record as the stored text, and back (absent when the text does not decode).
  std::string encode() const;
  static std::optional<VexloPrefs> decode(const std::string& text);
  // Why the text does not decode, naming the key: "analysis.dualPass is not a Boolean",
  // "postAnalysis.threshold is missing", "not JSON"; empty when it decodes.
  static std::string decodeProblem(const std::string& text);

  bool operator==(const VexloPrefs&) const = default;

  Analysis analysis;
  PostAnalysis postAnalysis;
  Export export_;  // JSON key "export"

 private:
  struct NoLoad {};
  explicit VexloPrefs(NoLoad) {}
};

// Raw values and frame counts of the enumerations. Construction from an unlisted raw value
// gives no value.
std::int64_t rawValue(VexloPrefs::Analysis::Method value);
std::int64_t rawValue(VexloPrefs::Analysis::FirstPassEvery value);
std::int64_t rawValue(VexloPrefs::Export::Kind value);
std::int64_t rawValue(VexloPrefs::Export::Format value);
std::int64_t rawValue(VexloPrefs::Export::TransitionsAs value);
std::optional<VexloPrefs::Export::TransitionsAs> transitionsAsFromRawValue(std::int64_t raw);
std::optional<VexloPrefs::Analysis::Method> methodFromRawValue(std::int64_t raw);
std::optional<VexloPrefs::Analysis::FirstPassEvery> firstPassEveryFromRawValue(std::int64_t raw);
std::optional<VexloPrefs::Export::Kind> exportKindFromRawValue(std::int64_t raw);
std::optional<VexloPrefs::Export::Format> exportFormatFromRawValue(std::int64_t raw);
// How many frames a first-pass step covers (0 for none).
std::int64_t frames(VexloPrefs::Analysis::FirstPassEvery value);

// JSON of each group (keys and order of the stored document). from_json throws
// nlohmann::json exceptions on any missing key, wrong type or unlisted raw value.
void to_json(nlohmann::json& json, const VexloPrefs::Analysis& value);
void from_json(const nlohmann::json& json, VexloPrefs::Analysis& value);
void to_json(nlohmann::json& json, const VexloPrefs::PostAnalysis& value);
void from_json(const nlohmann::json& json, VexloPrefs::PostAnalysis& value);
void to_json(nlohmann::json& json, const VexloPrefs::Export& value);
void from_json(const nlohmann::json& json, VexloPrefs::Export& value);

// The whole record. Decoding builds the record from the defaults without reading the store
// (a default-constructed VexloPrefs would read it, and JU decodes through here).
namespace nlohmann {
template <>
struct adl_serializer<VexloPrefs> {
  static VexloPrefs from_json(const json& json);
  static void to_json(json& json, const VexloPrefs& value);
};
}  // namespace nlohmann
