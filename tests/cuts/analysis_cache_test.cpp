// The analysis cache: an analysis and the editor's decisions written and read back exactly;
// entries that are corrupt, truncated, foreign, of another version or too deep are ignored;
// any change of the key (file size or time, settings, rectangle, range) misses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloAnalysisCache.h"
#include "platform/kit/Prefs.h"

namespace fs = std::filesystem;
namespace cache = VexloAnalysisCache;
using Behaviour = VexloCut::Behaviour;

namespace {

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class AnalysisCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-cache-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    oldCache_ = getenv("XDG_CACHE_HOME") ? std::optional<std::string>(getenv("XDG_CACHE_HOME")) : std::nullopt;
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
    video_ = dir_ / "clip.mp4";
    fs::copy_file(fixturePath("h264_25.mp4"), video_);
  }
  void TearDown() override {
    Vexlo::resetForTests();
    prefs_setStoreFile({});
    if (oldCache_)
      setenv("XDG_CACHE_HOME", oldCache_->c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  cache::Key key(std::optional<QXRect> rect = std::nullopt) const {
    return *cache::keyFor(video_, VexloPrefs::defaults().analysis, rect, std::nullopt);
  }

  // A real detailed analysis of the copy.
  std::shared_ptr<QXMovieAnalysis> analyse() const {
    auto analysis = std::make_shared<QXMovieAnalysis>(video_, std::nullopt);
    analysis->calcDifferencesFlat();
    return analysis;
  }

  fs::path dir_;
  fs::path video_;
  std::optional<std::string> oldCache_;
};

TEST_F(AnalysisCacheTest, AnAnalysisAndItsDecisionsComeBackExactly) {
  const std::shared_ptr<QXMovieAnalysis> original = analyse();
  original->setTransitions({TransitionSpan{10, 14, TransitionKind::Dissolve}});
  VexloDecisions decisions;
  decisions.set(55, Behaviour::forceNotCut);
  decisions.set(20, Behaviour::forceCut);
  ASSERT_TRUE(cache::writeAnalysis(key(), *original));
  ASSERT_TRUE(cache::writeDecisions(key(), decisions));
  EXPECT_EQ(cache::analysisFile(key()).parent_path(), dir_ / "cache" / "vexlo");

  const std::shared_ptr<QXMovieAnalysis> restored = cache::readAnalysis(key());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(cache::readDecisions(key()), decisions);
  EXPECT_EQ(restored->fps, original->fps);
  EXPECT_EQ(restored->frameN, original->frameN);
  EXPECT_EQ(restored->transitions(), original->transitions());
  const auto& a = original->deltaframes->deltaframeList;
  const auto& b = restored->deltaframes->deltaframeList;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].time, b[k].time) << k;
    EXPECT_EQ(a[k].fpoDifference, b[k].fpoDifference) << k;
    EXPECT_EQ(a[k].colorDifference, b[k].colorDifference) << k;
  }
  EXPECT_EQ(restored->deltaframes->getAverageDifference(), original->deltaframes->getAverageDifference());
  for (std::int64_t f = 2; f < original->frameN; ++f)
    EXPECT_EQ(restored->printDistance(f - 2, f), original->printDistance(f - 2, f)) << f;

  // The same cut list, decisions included, from either.
  const auto listWith = [&](const std::shared_ptr<QXMovieAnalysis>& analysis) {
    Vexlo::setVideoUrl(video_);
    Vexlo::setAnalysis(analysis);
    Vexlo::setDecisions(decisions);
    Vexlo::computeCuts();
    std::vector<std::pair<double, Behaviour>> list;
    for (const VexloCutRef& cut : Vexlo::cuts()) list.emplace_back(cut->time, cut->behaviour.load());
    return list;
  };
  const auto fromOriginal = listWith(original);
  EXPECT_EQ(fromOriginal.size(), 5u) << "three cuts, the transition, the cut added by hand";
  EXPECT_EQ(listWith(restored), fromOriginal);
}

// Whatever is wrong with an entry, it is not read; a sound write replaces it.
TEST_F(AnalysisCacheTest, UnsoundEntriesAreIgnored) {
  const std::shared_ptr<QXMovieAnalysis> original = analyse();
  original->setTransitions({TransitionSpan{10, 14, TransitionKind::Dissolve}});
  ASSERT_TRUE(cache::writeAnalysis(key(), *original));
  VexloDecisions decisions;
  decisions.set(30, Behaviour::forceNotCut);
  ASSERT_TRUE(cache::writeDecisions(key(), decisions));
  const std::string analysisText = readText(cache::analysisFile(key()));
  const std::string decisionsText = readText(cache::decisionsFile(key()));
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string("not found: ") + from : text.replace(at, from.size(), to);
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');

  struct Case {
    const char* name;
    bool decisionsFile;
    std::string text;
  };
  const Case cases[] = {
      {"empty", false, ""},
      {"truncated", false, analysisText.substr(0, analysisText.size() / 2)},
      {"not JSON", false, "\x01\x02 garbage"},
      {"deeply nested", false, deep},
      {"an array", false, "[1, 2, 3]"},
      {"another format", false, replaced(analysisText, "vexlo-analysis-cache", "someone-else")},
      {"another version", false, replaced(analysisText, "\"version\":1", "\"version\":2")},
      {"another key", false, replaced(analysisText, "size=", "size=1")},
      {"a frame rate of another file", false, replaced(analysisText, "\"fps\":25.0", "\"fps\":30.0")},
      {"a negative maximum", false, replaced(analysisText, "\"maxFpo\":", "\"maxFpo\":-")},
      {"a sample too many", false, replaced(analysisText, "\"fpo\":[", "\"fpo\":[1.0,")},
      {"times out of order", false, replaced(analysisText, "\"time\":[0.0,", "\"time\":[0.5,")},
      {"a transition of an unknown kind", false, replaced(analysisText, "\"dissolve\"", "\"wipe\"")},
      {"gap distances of another length", false, replaced(analysisText, "\"gaps\":[", "\"gaps\":[1.0,")},
      {"decisions truncated", true, decisionsText.substr(0, decisionsText.size() - 3)},
      {"decisions of an unknown kind", true, replaced(decisionsText, "forceNotCut", "forceMaybe")},
      {"decisions at frame 0", true, replaced(decisionsText, "[30]", "[0]")},
      {"decisions foreign", true, replaced(decisionsText, "vexlo-decisions-cache", "vexlo-analysis-cache")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cache::writeAnalysis(key(), *original));
    ASSERT_TRUE(cache::writeDecisions(key(), decisions));
    ASSERT_EQ(c.text.rfind("not found", 0), std::string::npos) << c.name;
    writeText(c.decisionsFile ? cache::decisionsFile(key()) : cache::analysisFile(key()), c.text);
    if (c.decisionsFile) {
      EXPECT_EQ(cache::readDecisions(key()), std::nullopt) << c.name;
      EXPECT_NE(cache::readAnalysis(key()), nullptr) << c.name;
    } else {
      EXPECT_EQ(cache::readAnalysis(key()), nullptr) << c.name;
    }
  }
  // A link in place of an entry is not followed.
  ASSERT_TRUE(cache::writeAnalysis(key(), *original));
  fs::rename(cache::analysisFile(key()), dir_ / "elsewhere.json");
  fs::create_symlink(dir_ / "elsewhere.json", cache::analysisFile(key()));
  EXPECT_EQ(cache::readAnalysis(key()), nullptr) << "a symbolic link";
  fs::remove(cache::analysisFile(key()));
  // A sound write after all that is read again.
  ASSERT_TRUE(cache::writeAnalysis(key(), *original));
  EXPECT_NE(cache::readAnalysis(key()), nullptr);
  EXPECT_EQ(cache::jsonDepth(deep), 100000);
  EXPECT_EQ(cache::jsonDepth("{\"a\":\"[[[[\"}"), 1) << "brackets in strings do not count";
}

// Another file, other settings, another rectangle or range: another key, nothing read.
TEST_F(AnalysisCacheTest, AnyChangeOfTheKeyMisses) {
  ASSERT_TRUE(cache::writeAnalysis(key(), *analyse()));
  ASSERT_NE(cache::readAnalysis(key()), nullptr);
  const cache::Key before = key();

  VexloPrefs::Analysis faster = VexloPrefs::defaults().analysis;
  faster.analysis = faster.analysis == VexloPrefs::Analysis::Method::faster ? VexloPrefs::Analysis::Method::detailed
                                                                            : VexloPrefs::Analysis::Method::faster;
  VexloPrefs::Analysis noTransitions = VexloPrefs::defaults().analysis;
  noTransitions.findTransitions = !noTransitions.findTransitions;
  VexloPrefs::Analysis sensitive = VexloPrefs::defaults().analysis;
  sensitive.sensitivity += 1;
  struct Case {
    const char* name;
    std::optional<cache::Key> key;
  };
  const Case cases[] = {
      {"method", cache::keyFor(video_, faster, std::nullopt, std::nullopt)},
      {"sensitivity", cache::keyFor(video_, sensitive, std::nullopt, std::nullopt)},
      {"transitions", cache::keyFor(video_, noTransitions, std::nullopt, std::nullopt)},
      {"rectangle", key(QXRect(0.1, 0.1, 0.5, 0.5))},
      {"range", cache::keyFor(video_, VexloPrefs::defaults().analysis, std::nullopt, QXTimeRange{0.0, 2.0})},
      {"another file", cache::keyFor(fixturePath("h264_25.mp4"), VexloPrefs::defaults().analysis, std::nullopt,
                                     std::nullopt)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.key) << c.name;
    EXPECT_NE(c.key->text(), before.text()) << c.name;
    EXPECT_EQ(cache::readAnalysis(*c.key), nullptr) << c.name;
  }
  // The file touched, then grown by a byte.
  struct utimbuf times {};
  times.actime = times.modtime = 1'000'000'000;
  ASSERT_EQ(utime(video_.c_str(), &times), 0);
  EXPECT_NE(key().text(), before.text());
  EXPECT_EQ(cache::readAnalysis(key()), nullptr) << "modification time";
  ASSERT_TRUE(cache::writeAnalysis(key(), *analyse()));
  const cache::Key touched = key();
  std::ofstream(video_, std::ios::app | std::ios::binary) << '\0';
  ASSERT_EQ(utime(video_.c_str(), &times), 0);
  EXPECT_NE(key().text(), touched.text());
  EXPECT_EQ(cache::readAnalysis(key()), nullptr) << "size";
  EXPECT_EQ(cache::keyFor(dir_ / "gone.mp4", VexloPrefs::defaults().analysis, std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
