// The preference store on a real file, and JU's JSON round trip.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit_TestFolders.h"
#include "platform/kit/JU.h"
#include "platform/kit/Prefs.h"

namespace {

using kittest::readFile;
using kittest::writeFile;

class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = prefs_storeFile();
    store_ = folder_ / "vexlo" / "prefs.json";
    prefs_setStoreFile(store_);
  }
  void TearDown() override { prefs_setStoreFile(previous_); }

  kittest::TempFolder folder_;
  std::filesystem::path store_;
  std::filesystem::path previous_;
};

TEST_F(PrefsTest, ValuesRoundTripAndAMissingStoreGivesTheDefault) {
  EXPECT_EQ(prefs_getValueString("Vexlo.Prefs", "fallback"), "fallback");
  ASSERT_TRUE(prefs_setValueString("Vexlo.Prefs", R"({"analysis":{"method":1}})"));
  ASSERT_TRUE(prefs_setValueString("other", "ä \"quoted\"\nline", true));
  EXPECT_EQ(prefs_getValueString("Vexlo.Prefs", ""), R"({"analysis":{"method":1}})");
  EXPECT_EQ(prefs_getValueString("other", "", true), "ä \"quoted\"\nline");
  EXPECT_EQ(prefs_getValueString("absent", "d"), "d");
  ASSERT_TRUE(prefs_setValueString("Vexlo.Prefs", "2"));
  EXPECT_EQ(prefs_getValueString("Vexlo.Prefs", ""), "2");
  EXPECT_EQ(prefs_getValueString("other", ""), "ä \"quoted\"\nline");  // untouched
}

TEST_F(PrefsTest, ReadsWhatAnotherProcessWroteMeanwhile) {
  ASSERT_TRUE(prefs_setValueString("k", "1"));
  EXPECT_EQ(prefs_getValueString("k", ""), "1");
  writeFile(store_, R"({"k": "2", "n": 3})");
  EXPECT_EQ(prefs_getValueString("k", ""), "2");
  EXPECT_EQ(prefs_getValueString("n", "not a string"), "not a string");
  ASSERT_TRUE(prefs_setValueString("k", "4"));
  EXPECT_NE(readFile(store_).find("\"n\": 3"), std::string::npos);  // kept as it was
}

TEST_F(PrefsTest, ACorruptStoreReadsEmptyIsLeftInPlaceAndKeptAsideOnWrite) {
  for (const std::string corrupt : {"{\"k\": \"1\"", "[\"k\"]", "\"text\"", "\x01\x02garbage"}) {
    std::filesystem::create_directories(store_.parent_path());
    writeFile(store_, corrupt);
    EXPECT_EQ(prefs_getValueString("k", "default"), "default") << corrupt;
    EXPECT_EQ(readFile(store_), corrupt);  // reading changed nothing
    ASSERT_TRUE(prefs_setValueString("k", "new"));
    EXPECT_EQ(prefs_getValueString("k", ""), "new");
    EXPECT_EQ(readFile(store_.string() + ".corrupt"), corrupt);
  }
}

TEST_F(PrefsTest, AnEmptyFileIsAnEmptyStore) {
  std::filesystem::create_directories(store_.parent_path());
  writeFile(store_, "");
  EXPECT_EQ(prefs_getValueString("k", "d"), "d");
  EXPECT_TRUE(prefs_setValueString("k", "v"));
  EXPECT_FALSE(std::filesystem::exists(store_.string() + ".corrupt"));
}

TEST_F(PrefsTest, WritesLeaveOnlyTheStoreInItsFolder) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(prefs_setValueString("k" + std::to_string(i), "v"));
  EXPECT_EQ(kittest::countEntries(store_.parent_path()), 1);
}

TEST_F(PrefsTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(prefs_setValueString("t" + std::to_string(t) + "." + std::to_string(i), "x"));
    });
  for (auto& w : writers) w.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(prefs_getValueString("t" + std::to_string(t) + "." + std::to_string(i), ""), "x");
}

TEST_F(PrefsTest, AFolderThatCannotBeMadeGivesFalse) {
  writeFile(folder_ / "vexlo", "a file where the folder should be");
  EXPECT_FALSE(prefs_setValueString("k", "v"));
  EXPECT_EQ(prefs_getValueString("k", "d"), "d");
}

TEST_F(PrefsTest, AnUnwritableFolderGivesFalseAndKeepsTheOldStore) {
  ASSERT_TRUE(prefs_setValueString("k", "old"));
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::filesystem::permissions(store_.parent_path(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
  EXPECT_FALSE(prefs_setValueString("k", "new"));
  EXPECT_EQ(prefs_getValueString("k", ""), "old");
  EXPECT_EQ(kittest::countEntries(store_.parent_path()), 1);
}

TEST_F(PrefsTest, AFailedWriteGivesFalseAndKeepsTheOldStore) {
  ASSERT_TRUE(prefs_setValueString("k", "old"));
  const std::string before = readFile(store_);
  {
    kittest::ScopedFileSizeLimit diskFull(4096);
    EXPECT_FALSE(prefs_setValueString("k", std::string(100000, 'x')));
  }
  EXPECT_EQ(readFile(store_), before);
  EXPECT_EQ(kittest::countEntries(store_.parent_path()), 1);  // no temporary file left
}

TEST_F(PrefsTest, AnUnreadableStoreIsNotReplaced) {
  std::filesystem::create_directories(store_);  // a folder cannot be read as a file
  EXPECT_EQ(prefs_getValueString("k", "d"), "d");
  EXPECT_FALSE(prefs_setValueString("k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(store_));
}

// Only a regular file of at most 1 MB is read: anything else at the store's path reads as an
// empty store, is reported once, and a write leaves it as it is. A named pipe must not block
// the reader: the read runs on a thread of its own with a time limit, and a reader that is
// stuck in open() is let go by opening the pipe's other end.
TEST_F(PrefsTest, OnlyARegularFileOfModestSizeIsRead) {
  std::vector<std::string> reports;
  std::mutex reportsMutex;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string report;
  };
  const std::string big = "{\"k\": \"" + std::string(1 << 20, 'x') + "\"}";
  const Case cases[] = {
      {"named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); },
       "not a regular file"},
      {"link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
       "not a regular file"},
      {"file over 1 MB", [&](const std::filesystem::path& p) { writeFile(p, big); }, "larger than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(store_.parent_path(), ec);
    std::filesystem::create_directories(store_.parent_path());
    c.make(store_);
    {
      std::lock_guard lock(reportsMutex);
      reports.clear();
    }
    // Also forgets what was reported for the case before.
    prefs_setProblemHandler([&](const std::string& text) {
      std::lock_guard lock(reportsMutex);
      reports.push_back(text);
    });

    auto value = std::make_shared<std::promise<std::string>>();
    std::future<std::string> read = value->get_future();
    std::thread([value] { value->set_value(prefs_getValueString("k", "default")); }).detach();
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "reading the store did not return";
      const int fd = ::open(store_.c_str(), O_WRONLY | O_NONBLOCK);  // lets a stuck open() go
      read.wait();
      if (fd >= 0) ::close(fd);
      continue;
    }
    EXPECT_EQ(read.get(), "default");
    EXPECT_EQ(prefs_getValueString("k", "default"), "default");
    {
      std::lock_guard lock(reportsMutex);
      EXPECT_EQ(reports, std::vector<std::string>{"settings file " + store_.string() + ": " + c.report +
                                                  ", using the defaults"});
    }
    EXPECT_FALSE(prefs_setValueString("k", "v")) << "never replaced";
    const auto status = std::filesystem::symlink_status(store_);
    EXPECT_FALSE(std::filesystem::is_regular_file(status) && std::filesystem::file_size(store_) < 1000);
  }
  prefs_setProblemHandler(nullptr);
}

// A store that is a link to a file elsewhere is read through the link, and a write replaces
// the link by the new store: the file it pointed at (another user's, a shared folder's) is
// never written.
TEST_F(PrefsTest, ALinkedStoreIsReplacedNeverWrittenThrough) {
  std::filesystem::create_directories(store_.parent_path());
  std::filesystem::create_directories(folder_ / "elsewhere");
  const std::filesystem::path linked = folder_ / "elsewhere" / "prefs.json";
  writeFile(linked, "{\"a\": \"1\"}");
  std::filesystem::create_symlink(linked, store_);
  EXPECT_EQ(prefs_getValueString("a", "default"), "1");
  ASSERT_TRUE(prefs_setValueString("b", "2"));
  EXPECT_EQ(readFile(linked), "{\"a\": \"1\"}");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store_)));
  EXPECT_EQ(prefs_getValueString("a", "default"), "1");
  EXPECT_EQ(prefs_getValueString("b", "default"), "2");
}

TEST(PrefsLocationTest, FollowsXdgConfigHomeAndIgnoresARelativeOne) {
  const auto previous = prefs_storeFile();
  prefs_setStoreFile({});
  {
    kittest::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(prefs_storeFile(), "/somewhere/config/vexlo/prefs.json");
  }
  {
    kittest::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    kittest::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(prefs_storeFile(), "/home/someone/.config/vexlo/prefs.json");
  }
  prefs_setStoreFile(previous);
}

struct Sample {
  std::string name;
  int count = 0;
  friend void to_json(nlohmann::json& j, const Sample& s) {
    j = {{"name", s.name}, {"count", s.count}};
  }
  friend void from_json(const nlohmann::json& j, Sample& s) {
    j.at("name").get_to(s.name);
    j.at("count").get_to(s.count);
  }
};

TEST(JUTest, RecordsRoundTripAndUndecodableTextIsAbsent) {
  const std::string text = JU::encodeToString(Sample{"cut", 3});
  const auto back = JU::decodeFromString<Sample>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "cut");
  EXPECT_EQ(back->count, 3);
  for (const char* bad : {"", "not json", R"({"name":"x"})", R"({"name":"x","count":"3"})"})
    EXPECT_FALSE(JU::decodeFromString<Sample>(bad)) << bad;
}

}  // namespace
