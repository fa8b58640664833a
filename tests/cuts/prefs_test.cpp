// VexloPrefs: defaults, raw values, the strict decoding of the stored document and the
// save/load round trip, against a real preference store in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cuts/VexloPrefs.h"
#include "platform/kit/Prefs.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Method = VexloPrefs::Analysis::Method;
using FirstPassEvery = VexloPrefs::Analysis::FirstPassEvery;
using ExportKind = VexloPrefs::Export::Kind;
using ExportFormat = VexloPrefs::Export::Format;

namespace {

class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-prefs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefs_setStoreFile(dir_ / "prefs.json");
  }
  void TearDown() override {
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void store(const std::string& text) { ASSERT_TRUE(prefs_setValueString("Vexlo.Prefs", text)); }
  static std::string stored() { return prefs_getValueString("Vexlo.Prefs", ""); }

  fs::path dir_;
};

// Every field away from its default.
VexloPrefs changedPrefs() {
  VexloPrefs p = VexloPrefs::defaults();
  p.analysis.analysis = Method::detailed;
  p.analysis.firstPassEvery = FirstPassEvery::none;
  p.analysis.sensitivity = 12.25f;
  p.analysis.dualPass = true;
  p.analysis.firstPassThreshold = 2.5f;
  p.analysis.multithread = true;
  p.analysis.nThreads = 7;
  p.postAnalysis.threshold = 4.75f;
  p.postAnalysis.filterSpikes = false;
  p.export_.export_ = ExportKind::timeline;
  p.export_.format = ExportFormat::edl;
  p.export_.openImmediatelyInFCPX = true;
  p.analysis.findTransitions = false;
  p.export_.transitionsInTimelines = VexloPrefs::Export::TransitionsAs::transitions;
  return p;
}

TEST_F(PrefsTest, FreshInstallationGivesTheDefaults) {
  const VexloPrefs p;
  EXPECT_EQ(p.analysis.analysis, Method::faster);
  EXPECT_EQ(p.analysis.firstPassEvery, FirstPassEvery::frames10);
  EXPECT_EQ(p.analysis.sensitivity, 10.0f);
  EXPECT_FALSE(p.analysis.dualPass);
  EXPECT_EQ(p.analysis.firstPassThreshold, 3.0f);
  EXPECT_FALSE(p.analysis.multithread);
  EXPECT_EQ(p.analysis.nThreads, 4);
  EXPECT_EQ(p.postAnalysis.threshold, 3.0f);
  EXPECT_TRUE(p.postAnalysis.filterSpikes);
  EXPECT_EQ(p.export_.export_, ExportKind::markers);
  EXPECT_FALSE(p.export_.openImmediatelyInFCPX);
  EXPECT_EQ(p.framesToSkip(), 10);
  EXPECT_EQ(p, VexloPrefs::defaults());
  EXPECT_EQ(stored(), "") << "reading must not write the store";
}

TEST_F(PrefsTest, FramesToSkipFollowsMethodAndFirstPass) {
  struct Case {
    Method method;
    FirstPassEvery every;
    std::int64_t expected;
  };
  const Case cases[] = {
      {Method::faster, FirstPassEvery::frames10, 10},  {Method::faster, FirstPassEvery::frames03, 3},
      {Method::faster, FirstPassEvery::frames300, 300}, {Method::faster, FirstPassEvery::none, 0},
      {Method::detailed, FirstPassEvery::frames30, 1}, {Method::detailed, FirstPassEvery::none, 1},
  };
  for (const Case& c : cases) {
    VexloPrefs p = VexloPrefs::defaults();
    p.analysis.analysis = c.method;
    p.analysis.firstPassEvery = c.every;
    EXPECT_EQ(p.framesToSkip(), c.expected) << "method " << rawValue(c.method) << ", every " << rawValue(c.every);
  }
}

TEST_F(PrefsTest, RawValuesOfTheEnumerations) {
  const std::int64_t framesOfRaw[] = {3, 5, 10, 15, 30, 45, 60, 150, 300};
  for (std::int64_t raw = 0; raw <= 8; ++raw) {
    const auto every = firstPassEveryFromRawValue(raw);
    ASSERT_TRUE(every) << raw;
    EXPECT_EQ(rawValue(*every), raw);
    EXPECT_EQ(frames(*every), framesOfRaw[raw]);
  }
  ASSERT_TRUE(firstPassEveryFromRawValue(100));
  EXPECT_EQ(*firstPassEveryFromRawValue(100), FirstPassEvery::none);
  EXPECT_EQ(frames(FirstPassEvery::none), 0);
  for (std::int64_t unlisted : {-1, 9, 99, 101})
    EXPECT_FALSE(firstPassEveryFromRawValue(unlisted)) << unlisted;

  EXPECT_EQ(methodFromRawValue(0), Method::detailed);
  EXPECT_EQ(methodFromRawValue(1), Method::faster);
  EXPECT_FALSE(methodFromRawValue(2));
  EXPECT_EQ(exportKindFromRawValue(0), ExportKind::markers);
  EXPECT_EQ(exportKindFromRawValue(1), ExportKind::timeline);
  EXPECT_FALSE(exportKindFromRawValue(-1));
  const ExportFormat formats[] = {ExportFormat::fcpxml, ExportFormat::otio, ExportFormat::edl,
                                  ExportFormat::csv};
  for (std::int64_t raw = 0; raw < 4; ++raw) {
    EXPECT_EQ(exportFormatFromRawValue(raw), formats[raw]);
    EXPECT_EQ(rawValue(formats[raw]), raw);
  }
  EXPECT_FALSE(exportFormatFromRawValue(4));
  EXPECT_FALSE(exportFormatFromRawValue(-1));
}

TEST_F(PrefsTest, SaveAndLoadRoundTripEveryField) {
  const VexloPrefs changed = changedPrefs();
  ASSERT_TRUE(changed.save());
  const VexloPrefs loaded;
  EXPECT_EQ(loaded.analysis, changed.analysis);
  EXPECT_EQ(loaded.postAnalysis, changed.postAnalysis);
  EXPECT_EQ(loaded.export_, changed.export_);

  // The document: three groups, enumerations as integer raw values, nThreads an integer.
  const json doc = json::parse(stored());
  EXPECT_EQ(doc.at("analysis").at("analysis"), 0);
  EXPECT_EQ(doc.at("analysis").at("firstPassEvery"), 100);
  EXPECT_TRUE(doc.at("analysis").at("nThreads").is_number_integer());
  EXPECT_EQ(doc.at("analysis").at("sensitivity"), 12.25);
  EXPECT_EQ(doc.at("postAnalysis").at("filterSpikes"), false);
  EXPECT_EQ(doc.at("export").at("export"), 1);
  EXPECT_EQ(doc.at("export").at("format"), 2);
  EXPECT_EQ(doc.at("export").at("openImmediatelyInFCPX"), true);

  // The defaults go through the store unchanged as well.
  ASSERT_TRUE(VexloPrefs::defaults().save());
  EXPECT_EQ(VexloPrefs(), VexloPrefs::defaults());
}

// Any flaw anywhere in the document gives the defaults for every group, also for the valid
// settings it holds, and leaves the stored text as it was. The report names the key at fault.
TEST_F(PrefsTest, AFlawedDocumentGivesAllDefaults) {
  const json valid = json::parse(changedPrefs().encode());
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* problem;  // decodeProblem
  };
  const Case cases[] = {
      {"firstPassEvery 9", [](json& d) { d["analysis"]["firstPassEvery"] = 9; },
       "analysis.firstPassEvery is not a listed value"},
      {"missing filterSpikes", [](json& d) { d["postAnalysis"].erase("filterSpikes"); },
       "postAnalysis.filterSpikes is missing"},
      {"analysis raw value 2", [](json& d) { d["analysis"]["analysis"] = 2; }, "analysis.analysis is not a listed value"},
      {"export raw value 5", [](json& d) { d["export"]["export"] = 5; }, "export.export is not a listed value"},
      {"format raw value 4", [](json& d) { d["export"]["format"] = 4; }, "export.format is not a listed value"},
      {"format as text", [](json& d) { d["export"]["format"] = "edl"; }, "export.format is not an integer"},
      {"transitionsInTimelines raw value 2", [](json& d) { d["export"]["transitionsInTimelines"] = 2; },
       "export.transitionsInTimelines is not a listed value"},
      {"findTransitions as number", [](json& d) { d["analysis"]["findTransitions"] = 0; },
       "analysis.findTransitions is not a Boolean"},
      {"sensitivity as text", [](json& d) { d["analysis"]["sensitivity"] = "10"; }, "analysis.sensitivity is not a number"},
      {"dualPass as number", [](json& d) { d["analysis"]["dualPass"] = 1; }, "analysis.dualPass is not a Boolean"},
      {"threshold as Boolean", [](json& d) { d["postAnalysis"]["threshold"] = true; },
       "postAnalysis.threshold is not a number"},
      {"nThreads fractional", [](json& d) { d["analysis"]["nThreads"] = 4.5; }, "analysis.nThreads is not an integer"},
      {"firstPassEvery fractional", [](json& d) { d["analysis"]["firstPassEvery"] = 2.0; },
       "analysis.firstPassEvery is not an integer"},
      {"missing export group", [](json& d) { d.erase("export"); }, "export is missing"},
      {"group not an object", [](json& d) { d["postAnalysis"] = json::array({3.0, true}); },
       "postAnalysis is not an object"},
  };
  for (const Case& c : cases) {
    json doc = valid;
    c.spoil(doc);
    const std::string text = doc.dump();
    store(text);
    EXPECT_EQ(VexloPrefs(), VexloPrefs::defaults()) << c.name;
    EXPECT_EQ(stored(), text) << c.name;
    EXPECT_EQ(VexloPrefs::decodeProblem(text), c.problem) << c.name;
  }
  for (const char* text : {"", "not json", "[1, 2]", "{\"analysis\": {}}", "null"}) {
    store(text);
    EXPECT_EQ(VexloPrefs(), VexloPrefs::defaults()) << text;
  }
  EXPECT_EQ(VexloPrefs::decodeProblem("not json"), "not JSON");
  EXPECT_EQ(VexloPrefs::decodeProblem(valid.dump()), "");
}

// Numbers outside the ranges the settings panes offer are held to them, one report each; a
// document that does not decode is reported once, however often it is read.
TEST_F(PrefsTest, LoadingHoldsNumbersToTheirRangesAndReportsWhatItMoved) {
  std::vector<std::string> reports;
  prefs_setProblemHandler([&](const std::string& text) { reports.push_back(text); });
  const std::string where = "settings file " + (dir_ / "prefs.json").string() + ": ";
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::function<bool(const VexloPrefs&)> held;
    std::string report;
  };
  const Case cases[] = {
      {"nThreads 100000", [](json& d) { d["analysis"]["nThreads"] = 100000; },
       [](const VexloPrefs& p) { return p.analysis.nThreads == 256; },
       "nThreads 100000 is out of range (1 to 256), using 256"},
      {"nThreads 0", [](json& d) { d["analysis"]["nThreads"] = 0; },
       [](const VexloPrefs& p) { return p.analysis.nThreads == 1; },
       "nThreads 0 is out of range (1 to 256), using 1"},
      {"threshold -5", [](json& d) { d["postAnalysis"]["threshold"] = -5; },
       [](const VexloPrefs& p) { return p.postAnalysis.threshold == 0.0f; },
       "threshold -5 is out of range (0 to 100), using 0"},
      {"sensitivity -1", [](json& d) { d["analysis"]["sensitivity"] = -1; },
       [](const VexloPrefs& p) { return p.analysis.sensitivity == 0.0f; },
       "sensitivity -1 is out of range (0 to 100), using 0"},
      {"firstPassThreshold 1e300", [](json& d) { d["analysis"]["firstPassThreshold"] = 1e300; },
       [](const VexloPrefs& p) { return p.analysis.firstPassThreshold == 100.0f; },
       "firstPassThreshold inf is out of range (0 to 100), using 100"},
  };
  for (const Case& c : cases) {
    reports.clear();
    json doc = json::parse(changedPrefs().encode());
    c.change(doc);
    store(doc.dump());
    const VexloPrefs loaded;
    EXPECT_TRUE(c.held(loaded)) << c.name;
    EXPECT_EQ(loaded.analysis.analysis, Method::detailed) << c.name << ": the other settings stay";
    EXPECT_EQ(loaded.postAnalysis.filterSpikes, false) << c.name;
    EXPECT_EQ(reports, std::vector<std::string>{where + c.report}) << c.name;
    EXPECT_EQ(stored(), doc.dump()) << c.name << ": the store is left as it is";
  }

  reports.clear();
  store("{\"analysis\": 3}");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(VexloPrefs(), VexloPrefs::defaults());
  EXPECT_EQ(reports, std::vector<std::string>{where + "not valid (analysis is not an object), using the defaults"});
  reports.clear();
  ASSERT_TRUE(changedPrefs().save());
  EXPECT_EQ(VexloPrefs(), changedPrefs());
  EXPECT_TRUE(reports.empty()) << "a valid document in range is not reported";
  prefs_setProblemHandler(nullptr);
}

// Settings saved before the export had formats: an FCPXML export of the kind they chose,
// every other setting as it was.
TEST_F(PrefsTest, ADocumentWithoutAFormatReadsAsFCPXML) {
  json doc = json::parse(changedPrefs().encode());
  doc["export"].erase("format");
  store(doc.dump());
  const VexloPrefs loaded;
  EXPECT_EQ(loaded.export_.format, ExportFormat::fcpxml);
  EXPECT_EQ(loaded.export_.export_, ExportKind::timeline);
  EXPECT_TRUE(loaded.export_.openImmediatelyInFCPX);
  EXPECT_EQ(loaded.analysis, changedPrefs().analysis);
  EXPECT_EQ(loaded.postAnalysis, changedPrefs().postAnalysis);
}

// Documents saved before transitions existed: they are found, and timelines mark them.
TEST_F(PrefsTest, ADocumentWithoutTheTransitionSettingsReadsAsTheirDefaults) {
  json doc = json::parse(changedPrefs().encode());
  EXPECT_EQ(doc.at("analysis").at("findTransitions"), false);
  EXPECT_EQ(doc.at("export").at("transitionsInTimelines"), 1);
  doc["analysis"].erase("findTransitions");
  doc["export"].erase("transitionsInTimelines");
  store(doc.dump());
  const VexloPrefs loaded;
  EXPECT_TRUE(loaded.analysis.findTransitions);
  EXPECT_EQ(loaded.export_.transitionsInTimelines, VexloPrefs::Export::TransitionsAs::markers);
  EXPECT_EQ(loaded.analysis.nThreads, 7) << "the rest of the document is read";
  EXPECT_EQ(loaded.export_.format, ExportFormat::edl);
  EXPECT_EQ(VexloPrefs::defaults().analysis.findTransitions, true);
}

TEST_F(PrefsTest, SaveReportsAStoreThatCannotBeWritten) {
  ASSERT_TRUE(changedPrefs().save());
  // The store's folder cannot be made: its place is taken by a file.
  std::ofstream(dir_ / "blocker") << "a file";
  prefs_setStoreFile(dir_ / "blocker" / "prefs.json");
  EXPECT_FALSE(VexloPrefs::defaults().save());
  prefs_setStoreFile(dir_ / "prefs.json");
  EXPECT_EQ(VexloPrefs(), changedPrefs()) << "the earlier document stays";
}

}  // namespace
