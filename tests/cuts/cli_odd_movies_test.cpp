// vexlo-cli on movies that are readable but odd: timestamps a tick apart, jittered, with a
// pause of hours or one frame early; an index that lists frames that cannot be read; very
// wide and very tall pictures. Each must give a sane rate, a grid near the frames it holds
// and cuts where the picture changes, or say plainly how much of it could be read.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FixtureCatalog.h"

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CliRun {
  int status = -1;
  std::string out, err;
};

class CliOddMovies : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    for (const fs::path& candidate : {fs::current_path() / "app" / "vexlo-cli",
                                      self.parent_path().parent_path() / "app" / "vexlo-cli"})
      if (binary_.empty() && fs::exists(candidate, ec)) binary_ = candidate;
    if (binary_.empty()) GTEST_SKIP() << "vexlo-cli is not built beside the tests";
    std::string pattern = (fs::temp_directory_path() / "vexlo-odd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // vexlo-cli --json --no-export --no-retry VIDEO, settings of its own, killed after the
  // time limit (status -2) so that a hang fails the test.
  CliRun cli(const fs::path& video, double seconds = 120) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    std::vector<std::string> argv{binary_.string(), "--json", "--no-export", "--no-retry", video.string()};
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CliRun run;
    if (spawned != 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool timedOut = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = timedOut ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
  }

  static json firstLine(const CliRun& run) {
    const std::string line = run.out.substr(0, run.out.find('\n'));
    return json::parse(line, nullptr, false);
  }

  fs::path binary_, dir_;
};

struct TimingCase {
  const char* file;
  const char* fps;
  std::int64_t minFrames, maxFrames;
  std::vector<std::int64_t> cuts;  // grid frames where the picture changes
};

// The pictures are those of h264_long.mp4 (a cut every 40 frames up to frame 360). Timecodes count the frames
// of the rate; a cut may land a frame off where frames share a grid frame.
TEST_F(CliOddMovies, OddTimestampsGiveAStandardRateAGridNearTheFramesAndSaneCuts) {
  std::vector<std::int64_t> every40;
  for (std::int64_t f = 40; f < 400; f += 40) every40.push_back(f);
  const TimingCase cases[] = {
      {"timing_one_tick.mov", "25/1", 96, 96, {40, 80}},
      {"timing_one_early.mov", "24/1", 96, 96, {40, 80}},
      {"timing_jitter_20s.mp4", "30/1", 598, 601, every40},
      // Frame 24 follows frame 23 after a held pause of 8 grid frames.
      {"timing_gap_10h.mp4", "24/1", 48, 56, {47}},
      {"timing_gap_100h.mkv", "24/1", 48, 56, {47}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.file);
    const CliRun run = cli(fixturePath(c.file));
    ASSERT_EQ(run.status, 0) << run.err;
    const json line = firstLine(run);
    ASSERT_TRUE(line.is_object()) << run.out;
    EXPECT_EQ(line.at("fps"), c.fps);
    EXPECT_GE(line.at("frames").get<std::int64_t>(), c.minFrames);
    EXPECT_LE(line.at("frames").get<std::int64_t>(), c.maxFrames);
    std::vector<std::int64_t> found;
    for (const json& cut : line.at("cuts")) {
      found.push_back(cut.at("frame").get<std::int64_t>());
      const std::string tc = cut.at("timecode");
      ASSERT_EQ(tc.size(), 11u) << tc;
      EXPECT_LT(std::stoi(tc.substr(9)), std::stoi(std::string(c.fps)) ) << tc;
    }
    ASSERT_EQ(found.size(), c.cuts.size()) << line.at("cuts").dump();
    for (std::size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(double(found[k]), double(c.cuts[k]), 1.0);
  }
  // A pause is named on standard error.
  const CliRun gap = cli(fixturePath("timing_gap_100h.mkv"));
  EXPECT_NE(gap.err.find("pause for 100:00:00"), std::string::npos) << gap.err;
}

// 400 frames listed; from frame 330 (or 40) on the index gives no data.
TEST_F(CliOddMovies, APartlyDamagedIndexIsReportedAndAMostlyDamagedOneFails) {
  const CliRun tail = cli(fixturePath("h264_long_index_tail_damaged.mp4"));
  EXPECT_EQ(tail.status, 0) << tail.err;
  const json line = firstLine(tail);
  ASSERT_TRUE(line.is_object()) << tail.out;
  EXPECT_EQ(line.at("framesListed"), 400);
  EXPECT_NEAR(line.at("framesRead").get<double>(), 330, 3);
  EXPECT_TRUE(line.at("error").is_null());
  EXPECT_NE(tail.err.find(" of the 400 frames of the video could be read"), std::string::npos) << tail.err;

  const CliRun most = cli(fixturePath("h264_long_index_mostly_damaged.mp4"));
  EXPECT_EQ(most.status, 1) << most.err;
  const json failed = firstLine(most);
  ASSERT_TRUE(failed.is_object()) << most.out;
  const std::string error = failed.at("error");
  EXPECT_EQ(error.rfind("could read only ", 0), 0u) << error;
  EXPECT_NE(error.find(" of the 400 frames of the video (the file is damaged)"), std::string::npos) << error;
  EXPECT_TRUE(failed.at("cuts").empty());

  // A well-formed file reads every frame and says nothing.
  const CliRun good = cli(fixturePath("h264_long.mp4"));
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(firstLine(good).at("framesRead"), 400);
  EXPECT_EQ(good.err.find("could be read"), std::string::npos) << good.err;
}

// Pictures far wider than tall (and the other way round), a cut at frame 25: the analysis
// images keep a few pixels on the short side.
TEST_F(CliOddMovies, VeryWideAndVeryTallPicturesAreMeasured) {
  for (const char* size : {"1920x40", "3840x64", "4097x3", "40x1920"}) {
    SCOPED_TRACE(size);
    const fs::path movie = dir_ / (std::string("shape_") + size + ".mp4");
    const std::string command =
        std::string("ffmpeg -v error -y -filter_complex \"testsrc2=s=") + size + ":r=25:d=1[a];smptebars=s=" +
        size + ":r=25:d=1[b];[a][b]concat=n=2:v=1[v]\" -map \"[v]\" -c:v libx264 -preset ultrafast -pix_fmt yuv444p '" +
        movie.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the ffmpeg command cannot make " << size;
    const CliRun run = cli(movie);
    ASSERT_EQ(run.status, 0) << run.err;
    const json line = firstLine(run);
    EXPECT_EQ(line.at("framesRead"), 50);
    bool cutAt25 = false;
    for (const json& cut : line.at("cuts")) cutAt25 = cutAt25 || cut.at("frame") == 25;
    EXPECT_TRUE(cutAt25) << line.at("cuts").dump();
  }
}

}  // namespace
