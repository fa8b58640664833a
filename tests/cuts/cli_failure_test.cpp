// vexlo-cli after a failure: whatever fails during a run, on whichever thread, the command
// ends at once with status 1 and the reason; it never waits for a run that cannot end. The
// failure is a real one: operator new throws std::bad_alloc, as when memory runs out, through
// an allocator loaded with LD_PRELOAD (failnew/FailNew.cpp) that fails one allocation of the
// analysis threads after a given number.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "FixtureCatalog.h"

namespace fs = std::filesystem;

namespace {

class CliFailureTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef VEXLO_FAIL_NEW_LIBRARY
    GTEST_SKIP() << "no failing allocator in this build (sanitizers own the allocator)";
#else
    cli_ = cli_process::binary();
    if (!cli_) GTEST_SKIP() << "vexlo-cli is not built beside the tests (build the target vexlo-cli)";
    std::string pattern = (fs::temp_directory_path() / "vexlo-cli-failure-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
#endif
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  std::optional<fs::path> cli_;
  fs::path dir_;
};

#ifdef VEXLO_FAIL_NEW_LIBRARY
// Nanoseconds of the monotonic clock, as the allocator writes them.
std::int64_t monotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST_F(CliFailureTest, RunningOutOfMemoryOnAnyThreadEndsTheRunWithStatusOne) {
  struct Case {
    std::vector<std::string> options;
    long after;  // allocations of the analysis threads before the one that fails
  };
  const std::vector<std::string> detailed{"--method", "detailed"};
  const std::vector<std::string> detailedThreads{"--method", "detailed", "--threads", "2"};
  const std::vector<std::string> faster{"--method", "faster"};
  const std::vector<std::string> fasterThreads{"--method", "faster", "--threads", "2"};
  const Case cases[] = {
      {detailed, 0},        {detailed, 300},      {detailed, 3000},      {detailed, 30000},
      {detailedThreads, 300}, {detailedThreads, 3000}, {faster, 300},   {faster, 3000},
      {fasterThreads, 300}, {fasterThreads, 3000},
  };
  const fs::path video = dir_ / "h264_long.mp4";
  fs::copy_file(fixtureDir() / "h264_long.mp4", video);
  const fs::path mark = dir_ / "failed-at";
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    label += "failing after " + std::to_string(c.after);
    SCOPED_TRACE(label);
    std::error_code ec;
    fs::remove(mark, ec);
    const std::map<std::string, std::string> env{{"LD_PRELOAD", VEXLO_FAIL_NEW_LIBRARY},
                                                 {"VEXLO_FAIL_NEW_AFTER", std::to_string(c.after)},
                                                 {"VEXLO_FAIL_NEW_MARK", mark.string()}};
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--no-export", "--json", video.string()});
    // 120 s: far beyond a run of this video; a run that hangs is killed and fails the test.
    const cli_process::Result r = cli_process::Process(*cli_, dir_).run(arguments, env, false, 120);
    const std::int64_t ended = monotonicNow();
    ASSERT_TRUE(fs::exists(mark)) << "the allocation never failed: the run made fewer\n" << r.err;
    const std::int64_t failedAt = std::stoll(cli_process::readFile(mark));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(double(ended - failedAt) / 1e9, 5.0) << "ended within a few seconds of the failure";
    // One line of JSON for the video, with the reason; the same on standard error.
    const nlohmann::json line = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')), nullptr, false);
    ASSERT_TRUE(line.is_object()) << r.out;
    ASSERT_TRUE(line.at("error").is_string()) << r.out;
    const std::string reason = line.at("error");
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(r.err.find("vexlo-cli: " + video.string() + ": " + reason), std::string::npos) << r.err;
  }
}
#endif

}  // namespace
