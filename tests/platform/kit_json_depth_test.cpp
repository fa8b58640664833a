// Deeply nested JSON: the preference store and JU refuse a document nested deeper than a
// settings document can be, and a store file like that is never rewritten.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kit_TestFolders.h"
#include "platform/kit/JU.h"
#include "platform/kit/JsonDepth.h"
#include "platform/kit/Prefs.h"

namespace {

// An object holding a plain value and an array nested so that the deepest container is at
// `depth` (the object itself is depth 1).
std::string nestedDocument(int depth) {
  return R"({"k": "v", "x": )" + std::string(std::size_t(depth - 1), '[') +
         std::string(std::size_t(depth - 1), ']') + "}";
}

struct DepthCase {
  int depth;
  bool readable;
};
const DepthCase kDepths[] = {{63, true}, {64, true}, {65, false}, {20000, false}, {200000, false}};

TEST(JsonDepthTest, BracketsInsideStringsDoNotCount) {
  EXPECT_TRUE(json_nestingWithin(R"({"a": "[[[[[[[[[[", "b": "{{{{{{{{{"})", 2));
  EXPECT_TRUE(json_nestingWithin(R"(["\"[[[\\", "]"])", 1));
  EXPECT_FALSE(json_nestingWithin(R"(["\\", [[]]])", 2)) << "an escaped backslash ends no string";
  EXPECT_FALSE(json_nestingWithin(R"({"a": {"b": [1]}})", 2));
  EXPECT_TRUE(json_nestingWithin(R"({"a": {"b": [1]}})", 3));
  EXPECT_TRUE(json_nestingWithin("", 0));
}

TEST(JsonDepthTest, JUDecodesUpToTheLimitOnly) {
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(c.depth);
    const std::optional<nlohmann::json> decoded = JU::decodeFromString<nlohmann::json>(nestedDocument(c.depth));
    EXPECT_EQ(decoded.has_value(), c.readable);
  }
}

// A store nested deeper than the limit reads as empty, is reported once, and every write is
// refused with the file left byte for byte; up to the limit it is an ordinary store.
TEST(JsonDepthTest, ADeeplyNestedStoreIsReportedOnceAndNeverRewritten) {
  const std::filesystem::path previous = prefs_storeFile();
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(c.depth);
    kittest::TempFolder folder;
    const std::filesystem::path store = folder.path() / "prefs.json";
    prefs_setStoreFile(store);
    const std::string text = nestedDocument(c.depth);
    kittest::writeFile(store, text);
    std::mutex mutex;
    std::vector<std::string> reports;
    prefs_setProblemHandler([&](const std::string& report) {
      std::lock_guard lock(mutex);
      reports.push_back(report);
    });

    EXPECT_EQ(prefs_getValueString("k", "default"), c.readable ? "v" : "default");
    EXPECT_EQ(prefs_getValueString("k", "default"), c.readable ? "v" : "default");
    EXPECT_EQ(prefs_setValueString("k", "new"), c.readable);
    EXPECT_EQ(prefs_setValueString("k2", "new"), c.readable);
    if (c.readable) {
      EXPECT_EQ(prefs_getValueString("k", ""), "new");
      EXPECT_LT(std::filesystem::file_size(store), 4u * 64 * 64 + 1000) << "written without blowing up";
    } else {
      EXPECT_EQ(kittest::readFile(store), text) << "left as it is";
      std::lock_guard lock(mutex);
      EXPECT_EQ(reports, (std::vector<std::string>{
                             "settings file " + store.string() + ": nested deeper than 64 levels, using the defaults",
                             "settings file " + store.string() + ": left as it is, so no setting is saved"}));
    }
    EXPECT_EQ(kittest::countEntries(folder.path()), 1) << "nothing beside the store";
    prefs_setProblemHandler(nullptr);
  }
  prefs_setStoreFile(previous);
}

}  // namespace
