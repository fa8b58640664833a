// vexlo-cli end to end: the built binary on a folder of good and bad files, its text and
// JSON reports, exit statuses, options, and numbers under a comma-decimal locale.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fcntl.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureCatalog.h"

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The binary beside this test's build: the tests run in the build folder; run by hand, the
// test binary sits in <build>/tests.
std::optional<fs::path> cliBinary() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  for (const fs::path& candidate :
       {fs::current_path() / "app" / "vexlo-cli", self.parent_path().parent_path() / "app" / "vexlo-cli"}) {
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

struct CliRun {
  int status = -1;
  std::string out, err;
};

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    binary_ = cliBinary();
    if (!binary_) GTEST_SKIP() << "vexlo-cli is not built beside the tests (build the target vexlo-cli)";
    std::string pattern = (fs::temp_directory_path() / "vexlo-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    videos_ = dir_ / "videos";
    fs::create_directories(videos_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path copyFixture(const fs::path& name) {
    const fs::path target = videos_ / name.filename();
    fs::copy_file(fixtureDir() / name, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // Runs vexlo-cli with fork/exec (no shell), its settings store in the test folder.
  CliRun cli(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key != "XDG_CONFIG_HOME" && key.rfind("LC_", 0) != 0 && key != "LANG" && !env.count(key))
        environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);

    std::vector<std::string> argv{binary_->string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path outFile = dir_ / "stdout.txt", errFile = dir_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    CliRun run;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
  }

  std::optional<fs::path> binary_;
  fs::path dir_, videos_;
};

TEST_F(CliTest, AMixedFolderGivesResultsErrorsAndStatusOne) {
  const fs::path good1 = copyFixture("h264_25.mp4");
  const fs::path good2 = copyFixture("prores_25_tc.mov");
  struct Bad {
    std::string name;
    std::string message;
  };
  const Bad bad[] = {
      {"text.mp4", "not a video file: no readable video track"},
      {"truncated.mp4", "truncated file: it ends before its media data does"},
      {"truncated_noindex.mp4", "truncated file: it ends before its media data does"},
      {"audio_only.m4a", "audio only: no video track"},
      {"empty.mp4", "empty file, not a video"},
  };
  std::vector<std::string> arguments{good1.string()};
  for (const Bad& b : bad) arguments.push_back(copyFixture(b.name).string());
  arguments.push_back((videos_ / "missing.mp4").string());
  arguments.push_back(good2.string());

  const CliRun run = cli(arguments);
  EXPECT_EQ(run.status, 1) << run.err;

  // One clear line per bad file (and nothing else but progress lines).
  std::vector<std::string> errors;
  for (const std::string& line : lines(run.err))
    if (line.rfind("vexlo-cli: ", 0) == 0) errors.push_back(line);
  std::vector<std::string> expected;
  for (const Bad& b : bad) expected.push_back("vexlo-cli: " + (videos_ / b.name).string() + ": " + b.message);
  expected.push_back("vexlo-cli: " + (videos_ / "missing.mp4").string() + ": no such file");
  EXPECT_EQ(errors, expected) << run.err;

  // The good ones, after the bad ones too: cuts as timecodes and the FCPXML beside.
  EXPECT_NE(run.out.find(good1.string() + ": 3 cuts (25 fps, 100 frames, faster)"), std::string::npos) << run.out;
  for (const char* tc : {"00:00:01:05  frame 30", "00:00:02:05  frame 55", "00:00:03:05  frame 80",
                         "01:00:00:20  frame 20", "01:00:01:10  frame 35"})
    EXPECT_NE(run.out.find(tc), std::string::npos) << tc << "\n" << run.out;
  EXPECT_TRUE(fs::exists(videos_ / "h264_25.fcpxml"));
  EXPECT_TRUE(fs::exists(videos_ / "prores_25_tc.fcpxml"));
  EXPECT_NE(run.out.find("FCPXML (markers): " + (videos_ / "h264_25.fcpxml").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(videos_ / "text.fcpxml"));
  EXPECT_FALSE(fs::exists(dir_ / "config" / "vexlo" / "prefs.json")) << "nothing saved";
}

TEST_F(CliTest, JsonLinesListTheCutsInForce) {
  const fs::path good = copyFixture("h264_25.mp4");
  const fs::path odd = copyFixture(fs::path("dir with spaces") / "vid\xc3\xa9o \xc3\xbc.mp4");
  const fs::path bad = copyFixture("audio_only.m4a");
  const CliRun run = cli({"--json", "--export", "timeline", good.string(), bad.string(), odd.string()});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 3u) << run.out;

  for (std::size_t k : {0u, 2u}) {
    const json line = json::parse(out[k]);
    EXPECT_EQ(line.at("file"), (k == 0 ? good : odd).string());
    EXPECT_EQ(line.at("fps"), "25/1");
    EXPECT_EQ(line.at("frames"), 100);
    EXPECT_EQ(line.at("method"), "faster");
    EXPECT_TRUE(line.at("error").is_null());
    const json& cuts = line.at("cuts");
    ASSERT_EQ(cuts.size(), 3u);
    const std::int64_t frames[] = {30, 55, 80};
    const char* timecodes[] = {"00:00:01:05", "00:00:02:05", "00:00:03:05"};
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(cuts[c].at("frame"), frames[c]);
      EXPECT_DOUBLE_EQ(cuts[c].at("time").get<double>(), double(frames[c]) / 25.0);
      EXPECT_EQ(cuts[c].at("timecode"), timecodes[c]);
      EXPECT_GE(cuts[c].at("value").get<double>(), 3.0);
      EXPECT_EQ(cuts[c].at("behaviour"), "threshold");
    }
    fs::path written = (k == 0 ? good : odd);
    written.replace_extension(".fcpxml");
    EXPECT_EQ(line.at("export"), written.string());
    EXPECT_NE(readFile(written).find("<spine>"), std::string::npos) << "a timeline document";
  }
  const json failed = json::parse(out[1]);
  EXPECT_EQ(failed.at("error"), "audio only: no video track");
  EXPECT_TRUE(failed.at("fps").is_null());
  EXPECT_TRUE(failed.at("export").is_null());
  EXPECT_TRUE(failed.at("cuts").empty());
}

TEST_F(CliTest, OptionsOverrideTheSettingsForThisRunOnly) {
  const fs::path good = copyFixture("h264_25.mp4");
  const CliRun run = cli({"--json", "--quiet", "--no-export", "--method", "detailed", "--threads", "2",
                       "--threshold=2.5", good.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "--quiet";
  const json line = json::parse(lines(run.out).at(0));
  EXPECT_EQ(line.at("method"), "detailed");
  EXPECT_TRUE(line.at("export").is_null());
  EXPECT_FALSE(fs::exists(videos_ / "h264_25.fcpxml"));
  EXPECT_FALSE(fs::exists(dir_ / "config" / "vexlo" / "prefs.json"));
}

TEST_F(CliTest, TheRetryWarningGoesToStandardError) {
  const fs::path video = copyFixture("h264_nocut.mp4");
  const CliRun run = cli({"--json", "--no-export", video.string()});
  EXPECT_EQ(run.status, 0);
  const json line = json::parse(lines(run.out).at(0));
  EXPECT_TRUE(line.at("cuts").empty());
  EXPECT_TRUE(line.at("error").is_null());
  EXPECT_NE(run.err.find("vexlo-cli: Warning: The first step did not produce results. "), std::string::npos)
      << run.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(videos_)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"h264_nocut.mp4"}) << "the _temp copy is gone";
}

TEST_F(CliTest, BadUsageExitsWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{}, 2},
      {{"--method", "quick", "x.mp4"}, 2},
      {{"--threshold", "3,0", "x.mp4"}, 2},
      {{"--threads", "0", "x.mp4"}, 2},
      {{"--export", "edl", "x.mp4"}, 2},
      {{"--frobnicate", "x.mp4"}, 2},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    const CliRun run = cli(c.arguments);
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    EXPECT_EQ(run.status, c.status) << joined << "\n" << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("vexlo-cli: "), std::string::npos) << joined;
    }
  }
  EXPECT_NE(cli({"--help"}).out.find("Usage: vexlo-cli [options] VIDEO..."), std::string::npos);
}

TEST_F(CliTest, NumbersDoNotFollowACommaDecimalLocale) {
  // A German locale compiled into the test folder (the machine may have none installed).
  const fs::path locales = dir_ / "locales";
  fs::create_directories(locales);
  const int made = system(("localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() +
                           "' >/dev/null 2>&1").c_str());
  if (made != 0 || !fs::exists(locales / "de_DE.UTF-8")) GTEST_SKIP() << "cannot make a de_DE locale here";

  const fs::path good = copyFixture("prores_25_tc.mov");
  const CliRun plain = cli({"--json", "--quiet", good.string()});
  const std::string plainDoc = readFile(videos_ / "prores_25_tc.fcpxml");
  // glibc keeps (and LeakSanitizer reports) a few bytes of a locale loaded through LOCPATH.
  std::ofstream(dir_ / "lsan.supp") << "leak:__argz_add_sep\n";
  const CliRun german = cli({"--json", "--quiet", good.string()},
                         {{"LOCPATH", locales.string()},
                          {"LC_ALL", "de_DE.UTF-8"},
                          {"LSAN_OPTIONS", "suppressions=" + (dir_ / "lsan.supp").string()}});
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.out, plain.out);
  EXPECT_EQ(readFile(videos_ / "prores_25_tc.fcpxml"), plainDoc);
  const json line = json::parse(lines(german.out).at(0));
  EXPECT_DOUBLE_EQ(line.at("cuts").at(0).at("time").get<double>(), 0.8);
}

}  // namespace
