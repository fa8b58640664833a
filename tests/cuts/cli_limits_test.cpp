// vexlo-cli holds every number of its command line to the ranges of the settings, and never
// starts more analysis workers than the process has cores.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "FixtureCatalog.h"
#include "cuts/VexloPrefs.h"
#include "platform/kit/Cores.h"

namespace fs = std::filesystem;

namespace {

class CliLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    cli_ = cli_process::binary();
    if (!cli_) GTEST_SKIP() << "vexlo-cli is not built beside the tests (build the target vexlo-cli)";
    std::string pattern = (fs::temp_directory_path() / "vexlo-cli-limits-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  cli_process::Result run(const std::vector<std::string>& arguments) {
    return cli_process::Process(*cli_, dir_).run(arguments, {}, false, 300);
  }

  std::optional<fs::path> cli_;
  fs::path dir_;
};

TEST_F(CliLimitsTest, NumbersOutsideTheSettingsRangesAreRefused) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;  // what standard error says
  };
  const char* threshold = "vexlo-cli: --threshold wants a number from 0 to 100, such as 3.0";
  const char* sensitivity = "vexlo-cli: --sensitivity wants a number from 0 to 100, such as 10.0";
  const char* threads = "vexlo-cli: --threads wants a whole number from 1 to 256";
  const Case cases[] = {
      {"--threshold", "1000", threshold},     {"--threshold", "100.01", threshold},
      {"--threshold", "-0.5", threshold},     {"--threshold", "1e30", threshold},
      {"--threshold", "inf", threshold},      {"--threshold", "nan", threshold},
      {"--sensitivity", "1000", sensitivity}, {"--sensitivity", "100.5", sensitivity},
      {"--sensitivity", "-1", sensitivity},   {"--threads", "0", threads},
      {"--threads", "-1", threads},           {"--threads", "257", threads},
      {"--threads", "64000", threads},        {"--threads", "2.5", threads},
  };
  const std::string missing = (dir_ / "missing.mp4").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const cli_process::Result r = run({c.option, c.value, missing});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    // Also in the --name=value form.
    EXPECT_EQ(run({std::string(c.option) + "=" + c.value, missing}).status, 2);
  }
  // The ends of each range are values the settings hold: the run goes on to the file.
  for (const std::vector<std::string>& edge :
       {std::vector<std::string>{"--threshold", "0"}, {"--threshold", "100"}, {"--sensitivity", "0"},
        {"--sensitivity", "100"}, {"--threads", "1"}, {"--threads", "256"}}) {
    std::vector<std::string> arguments = edge;
    arguments.push_back(missing);
    const cli_process::Result r = run(arguments);
    EXPECT_EQ(r.status, 1) << edge[0] << " " << edge[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(missing + ": no such file"), std::string::npos) << r.err;
  }
}

TEST(WorkerThreadsTest, HeldToTheSettingsRangeAndTheCores) {
  struct Case {
    std::int64_t nThreads;
    int cores;
    int workers;
  };
  const Case cases[] = {
      {4, 2, 2},   {64, 2, 2}, {2, 2, 2}, {1, 2, 1},     {3, 8, 3},    {256, 512, 256},
      {0, 4, 1},   {-5, 4, 1}, {100000, 512, 256}, {8, 0, 1}, {8, -3, 1},
  };
  for (const Case& c : cases) {
    VexloPrefs::Analysis analysis;
    analysis.nThreads = c.nThreads;
    EXPECT_EQ(analysis.workerThreads(c.cores), c.workers) << c.nThreads << " threads on " << c.cores << " cores";
  }
  EXPECT_GE(usableCores(), 1);
}

// More threads than cores: the run uses one per core and says so once, on standard error,
// as a note (the run succeeds).
TEST_F(CliLimitsTest, ThreadsBeyondTheCoresAreCappedWithOneNote) {
  const int cores = usableCores();
  if (cores >= 256) GTEST_SKIP() << "this machine has as many cores as --threads may ask for";
  std::vector<std::string> videos;
  for (const char* name : {"h264_25.mp4", "prores_25_tc.mov"}) {
    const fs::path copy = dir_ / name;
    fs::copy_file(fixtureDir() / name, copy);
    videos.push_back(copy.string());
  }
  std::vector<std::string> arguments{"--threads", "256", "--no-export", "--json"};
  arguments.insert(arguments.end(), videos.begin(), videos.end());
  const cli_process::Result r = run(arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string note = "vexlo-cli: 256 threads asked for, but this machine lets it use " +
                           std::to_string(cores) + (cores == 1 ? " core" : " cores") + ": analysing on " +
                           std::to_string(cores) + (cores == 1 ? " thread" : " threads") + "\n";
  const auto first = r.err.find(note);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << "said once:\n" << r.err;

  // As many threads as cores: nothing to say.
  arguments[1] = std::to_string(cores);
  const cli_process::Result fits = run(arguments);
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err.find("threads asked for"), std::string::npos) << fits.err;
}

}  // namespace
