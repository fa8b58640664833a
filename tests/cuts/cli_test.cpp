// vexlo-cli end to end: the built binary on a folder of good and bad files, its text and
// JSON reports, exit statuses, options, and numbers under a comma-decimal locale.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>

#include <fstream>
#include <chrono>
#include <csignal>
#include <thread>
#include <functional>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <cstring>
#include <vector>

#include "FixtureCatalog.h"
#include "TransitionEdit.h"
#include "platform/kit/Cores.h"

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

  // Starts vexlo-cli with fork/exec (no shell), its settings store in the test folder, its
  // output in files of the test folder.
  pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {},
              int stdoutFd = -1) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key != "XDG_CONFIG_HOME" && key != "XDG_CACHE_HOME" && key.rfind("LC_", 0) != 0 && key != "LANG" &&
          !env.count(key))
        environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    if (!env.count("XDG_CACHE_HOME")) environment.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);

    std::vector<std::string> argv{binary_->string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, outFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  // Waits for the process; one that is still running after the time limit is killed and
  // gives status -2, so that a hang fails the test instead of the whole test run.
  CliRun finish(pid_t pid, double seconds) {
    CliRun run;
    if (pid <= 0) return run;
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
    run.out = readFile(outFile());
    run.err = readFile(errFile());
    return run;
  }

  CliRun cli(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {},
             double seconds = 600) {
    return finish(spawn(arguments, env), seconds);
  }

  fs::path outFile() const { return dir_ / "stdout.txt"; }
  fs::path errFile() const { return dir_ / "stderr.txt"; }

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

TEST_F(CliTest, DropFrameFilesPrintDropFrameTimecodes) {
  // 29.97 with a drop-frame track from 01:00:00;00 and a cut at frame 30; its non-drop twin.
  const fs::path drop = copyFixture("h264_2997_df.mov");
  const fs::path plain = copyFixture("h264_2997_ndf.mov");
  const CliRun run = cli({"--json", "--no-export", drop.string(), plain.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  const json dropLine = json::parse(out[0]), plainLine = json::parse(out[1]);
  ASSERT_EQ(dropLine.at("cuts").size(), 1u);
  ASSERT_EQ(plainLine.at("cuts").size(), 1u);
  EXPECT_EQ(dropLine.at("cuts")[0].at("timecode"), "01:00:01;00");
  EXPECT_EQ(plainLine.at("cuts")[0].at("timecode"), "01:00:01:00");
}

// --threshold keeps the cuts whose value reaches it (the values themselves do not move);
// --threads N runs the detailed method on N workers, one segment of the movie each, as the
// analysis log (VEXLO_LOG=1, on standard error) shows. Nothing is saved.
TEST_F(CliTest, OptionsOverrideTheSettingsForThisRunOnly) {
  const fs::path good = copyFixture("h264_25.mp4");
  struct Run {
    json line;
    std::set<std::string> segments;  // "Segment: N" of the log
  };
  auto analyse = [&](std::vector<std::string> options, bool log = false) {
    options.insert(options.begin(), {"--json", "--quiet", "--no-export", "--method", "detailed"});
    options.push_back(good.string());
    std::map<std::string, std::string> env;
    if (log) env["VEXLO_LOG"] = "1";
    const CliRun run = cli(options, env);
    EXPECT_EQ(run.status, 0) << run.err;
    if (!log) {
      EXPECT_EQ(run.err, "") << "--quiet";
    }
    Run result;
    result.line = json::parse(lines(run.out).at(0));
    for (const std::string& line : lines(run.err))
      if (line.rfind("Segment: ", 0) == 0) result.segments.insert(line.substr(0, line.find_first_of(", ", 9)));
    EXPECT_EQ(result.line.at("method"), "detailed");
    return result;
  };
  auto cutFrames = [](const json& line) {
    std::vector<std::int64_t> frames;
    for (const json& cut : line.at("cuts")) frames.push_back(cut.at("frame"));
    return frames;
  };

  const Run plain = analyse({}, true);
  ASSERT_EQ(cutFrames(plain.line), (std::vector<std::int64_t>{30, 55, 80}));
  EXPECT_TRUE(plain.segments.empty()) << "one thread by default";

  // A threshold between the two weakest cuts drops the weakest one only.
  std::vector<std::pair<double, std::int64_t>> byValue;
  for (const json& cut : plain.line.at("cuts")) byValue.emplace_back(cut.at("value"), cut.at("frame"));
  std::sort(byValue.begin(), byValue.end());
  ASSERT_LT(byValue[0].first, byValue[1].first);
  const double between = (byValue[0].first + byValue[1].first) / 2;
  const Run higher = analyse({"--threshold=" + std::to_string(between)});
  std::vector<std::int64_t> kept{byValue[1].second, byValue[2].second};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(cutFrames(higher.line), kept) << "threshold " << between;
  for (const json& cut : higher.line.at("cuts"))
    for (const json& before : plain.line.at("cuts"))
      if (before.at("frame") == cut.at("frame")) {
        EXPECT_EQ(cut.at("value"), before.at("value"));
      }

  for (const int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    const Run pool = analyse({"--threads", std::to_string(threads)}, true);
    std::set<std::string> expected;
    // Never more workers than the process has cores.
    for (int k = 0; k < std::min(threads, usableCores()); ++k) expected.insert("Segment: " + std::to_string(k));
    EXPECT_EQ(pool.segments, expected);
    EXPECT_EQ(pool.line.at("cuts"), plain.line.at("cuts")) << "the same cuts on any number of threads";
  }
  EXPECT_FALSE(fs::exists(videos_ / "h264_25.fcpxml"));
  EXPECT_FALSE(fs::exists(dir_ / "config" / "vexlo" / "prefs.json"));
}

TEST_F(CliTest, SeveralFormatsInOneRun) {
  const fs::path good = copyFixture("h264_25.mp4");
  const CliRun run = cli({"--json", "--quiet", "--export", "timeline", "--export-format",
                          "edl,otio,csv,fcpxml,edl", good.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const json line = json::parse(lines(run.out).at(0));
  const fs::path stem = videos_ / "h264_25";
  EXPECT_EQ(line.at("export"), stem.string() + ".edl") << "the first one asked for";
  EXPECT_EQ(line.at("exports"), (json{{"edl", stem.string() + ".edl"},
                                      {"otio", stem.string() + ".otio"},
                                      {"csv", stem.string() + ".csv"},
                                      {"fcpxml", stem.string() + ".fcpxml"}}));
  // Timeline documents: one event (clip) per shot of the three cuts.
  const std::string edl = readFile(stem.string() + ".edl");
  EXPECT_NE(edl.find("FCM: NON-DROP FRAME"), std::string::npos) << edl;
  EXPECT_NE(edl.find("004  h264_25  V     C        00:00:03:05 00:00:04:00 01:00:03:05 01:00:04:00"),
            std::string::npos)
      << edl;
  EXPECT_EQ(json::parse(readFile(stem.string() + ".otio"))["tracks"]["children"][0]["children"].size(), 4u);
  EXPECT_EQ(lines(readFile(stem.string() + ".csv")).size(), 4u) << "header and three cuts";
  EXPECT_NE(readFile(stem.string() + ".fcpxml").find("<spine>"), std::string::npos);

  // The text report names each document.
  const CliRun text = cli({"--quiet", "--export-format", "csv,edl", good.string()});
  EXPECT_NE(text.out.find("  CSV: " + stem.string() + ".csv\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  EDL (markers): " + stem.string() + ".edl\n"), std::string::npos) << text.out;
}

TEST_F(CliTest, TheSavedFormatIsExportedWithoutTheOption) {
  const fs::path good = copyFixture("h264_25.mp4");
  fs::create_directories(dir_ / "config" / "vexlo");
  const json settings = {
      {"analysis", {{"analysis", 1}, {"firstPassEvery", 2}, {"sensitivity", 10.0}, {"dualPass", false},
                    {"firstPassThreshold", 3.0}, {"multithread", false}, {"nThreads", 4}}},
      {"postAnalysis", {{"threshold", 3.0}, {"filterSpikes", true}}},
      {"export", {{"export", 0}, {"format", 1}, {"openImmediatelyInFCPX", false}}}};
  std::ofstream(dir_ / "config" / "vexlo" / "prefs.json") << json{{"Vexlo.Prefs", settings.dump()}}.dump();
  const CliRun run = cli({"--json", "--quiet", good.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(lines(run.out).at(0)).at("export"), (videos_ / "h264_25.otio").string());
  EXPECT_TRUE(fs::exists(videos_ / "h264_25.otio"));
  EXPECT_FALSE(fs::exists(videos_ / "h264_25.fcpxml"));
}

// A video without cuts is analysed again on a ProRes copy, which the warning and the
// progress say; --no-retry ends it after the first pass, with the same (empty) result.
TEST_F(CliTest, TheRetryIsAnnouncedAndNoRetryTurnsItOff) {
  for (bool noRetry : {false, true}) {
    SCOPED_TRACE(noRetry ? "--no-retry" : "with the retry");
    const fs::path video = copyFixture("h264_nocut.mp4");
    std::vector<std::string> arguments{"--json", "--no-export", video.string()};
    if (noRetry) arguments.insert(arguments.begin(), "--no-retry");
    const CliRun run = cli(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const json line = json::parse(lines(run.out).at(0));
    EXPECT_TRUE(line.at("cuts").empty());
    EXPECT_TRUE(line.at("error").is_null());
    const bool warned =
        run.err.find("vexlo-cli: Warning: The first step did not produce results. ") != std::string::npos;
    const bool transcoded = run.err.find("Transcoding") != std::string::npos;
    std::size_t firstPasses = 0;
    for (std::size_t at = run.err.find("Starting up analysis..."); at != std::string::npos;
         at = run.err.find("Starting up analysis...", at + 1))
      ++firstPasses;
    EXPECT_EQ(warned, !noRetry) << run.err;
    EXPECT_EQ(transcoded, !noRetry) << "the progress says the retry is running\n" << run.err;
    EXPECT_EQ(firstPasses, noRetry ? 1u : 2u) << run.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(videos_)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"h264_nocut.mp4"}) << "the _temp copy is gone";
  }
}

// --transitions lists the dissolves, fades and dips of an edit of real footage (each with
// its kind, frames and times) and no hard cut inside them; --no-transitions lists none and
// leaves the cuts a transition raises.
TEST_F(CliTest, TransitionsAreListedApartFromTheCuts) {
  std::string why;
  const std::optional<TransitionEdit> edit = transitionEdit(&why);
  if (!edit) GTEST_SKIP() << why;
  const fs::path video = videos_ / "edit.mp4";
  fs::copy_file(edit->file, video);
  const CliRun on = cli({"--json", "--no-export", "--transitions", video.string()});
  ASSERT_EQ(on.status, 0) << on.err;
  const json line = json::parse(lines(on.out).at(0));
  const json& found = line.at("transitions");
  ASSERT_EQ(found.size(), edit->spans.size()) << line.dump();
  for (std::size_t k = 0; k < found.size(); ++k) {
    const json& t = found[k];
    EXPECT_EQ(t.at("kind"), edit->spans[k].kind);
    const std::int64_t first = t.at("first"), last = t.at("last");
    EXPECT_NEAR(double(first), double(edit->spans[k].first), 2.0);
    EXPECT_NEAR(double(last), double(edit->spans[k].last), 2.0);
    EXPECT_DOUBLE_EQ(t.at("start").get<double>(), double(first) / 24);
    EXPECT_DOUBLE_EQ(t.at("end").get<double>(), double(last + 1) / 24);
    EXPECT_EQ(t.at("frame"), first + (last - first + 1) / 2);
    EXPECT_EQ(t.at("behaviour"), "threshold");
    for (const json& cut : line.at("cuts")) {
      const std::int64_t frame = cut.at("frame");
      EXPECT_FALSE(frame >= first && frame <= last + 1) << "cut " << frame << " inside " << t.dump();
    }
  }
  std::set<std::int64_t> cuts;
  for (const json& cut : line.at("cuts")) cuts.insert(cut.at("frame").get<std::int64_t>());
  EXPECT_TRUE(cuts.count(108) && cuts.count(278)) << line.at("cuts").dump() << ": the hard cuts stay";
  EXPECT_NE(lines(cli({"--no-export", "--transitions", video.string()}).out).at(0).find(", 7 transitions ("),
            std::string::npos);

  const CliRun off = cli({"--json", "--no-export", "--no-transitions", video.string()});
  const json plain = json::parse(lines(off.out).at(0));
  EXPECT_TRUE(plain.at("transitions").empty());
  EXPECT_GT(plain.at("cuts").size(), line.at("cuts").size()) << "cuts inside the transitions";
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
      {{"--export-format", "xml", "x.mp4"}, 2},
      {{"--export-format", "edl,", "x.mp4"}, 2},
      {{"--export-format=", "x.mp4"}, 2},
      {{"--frobnicate", "x.mp4"}, 2},
      {{"--no-retry=yes", "x.mp4"}, 2},
      {{"--no-transitions=1", "x.mp4"}, 2},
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

// A movie whose frames cannot be decoded (its decoder configuration or its sample-to-chunk
// table zeroed) is a failure:
// one error line, status 1, no FCPXML, and no retry transcode of a file that cannot be read.
TEST_F(CliTest, AVideoWhoseFramesCannotBeDecodedFails) {
  for (const std::string name : {"h264_avcc_zeroed.mp4", "h264_stsc_zeroed.mp4"})
  for (const bool json : {false, true}) {
    SCOPED_TRACE(name + (json ? ", json" : ", text"));
    fs::remove_all(videos_);
    fs::create_directories(videos_);
    const fs::path broken = copyFixture(name);
    std::vector<std::string> arguments{broken.string()};
    if (json) arguments.insert(arguments.begin(), "--json");
    const CliRun run = cli(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("vexlo-cli: " + broken.string() + ": could not decode the video frames\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << "no retry: " << run.err;
    if (json) {
      const nlohmann::json line = nlohmann::json::parse(lines(run.out).at(0));
      EXPECT_EQ(line.at("error"), "could not decode the video frames");
      EXPECT_TRUE(line.at("export").is_null());
      EXPECT_TRUE(line.at("cuts").empty());
    } else {
      EXPECT_EQ(run.out, "");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(videos_)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{name}) << "no FCPXML, no copy";
  }
}

// Settings that cannot be used: the run goes on with the defaults (or the value held to its
// range), says so once on standard error, and leaves the settings file as it is. A named
// pipe or an endless device at the settings path must not block or eat memory: each run has
// a time limit. Two missing videos make two reads of the settings and one message.
TEST_F(CliTest, UnusableSettingsAreReportedOnceAndLeftAlone) {
  const fs::path store = dir_ / "config" / "vexlo" / "prefs.json";
  const std::string where = "vexlo-cli: settings file " + store.string() + ": ";
  auto document = [](const std::string& analysis) {
    const nlohmann::json inner = nlohmann::json::parse(
        R"({"analysis": {"analysis": 1, "firstPassEvery": 2, "sensitivity": 10, "dualPass": false,
            "firstPassThreshold": 3, "multithread": false, "nThreads": 4},
            "postAnalysis": {"threshold": 3, "filterSpikes": true},
            "export": {"export": 0, "openImmediatelyInFCPX": false}})");
    nlohmann::json changed = inner;
    changed["analysis"].update(nlohmann::json::parse(analysis));
    return nlohmann::json{{"Vexlo.Prefs", changed.dump()}}.dump();
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;
  };
  const Case cases[] = {
      {"named pipe", [&] { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); }, "not a regular file, using the defaults"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", store); }, "not a regular file, using the defaults"},
      {"link to /dev/urandom", [&] { fs::create_symlink("/dev/urandom", store); },
       "not a regular file, using the defaults"},
      {"folder", [&] { fs::create_directories(store); }, "not a regular file, using the defaults"},
      {"not JSON", [&] { std::ofstream(store) << "{\"Vexlo.Prefs\": "; }, "not valid, using the defaults"},
      {"wrong type", [&] { std::ofstream(store) << document(R"({"dualPass": "yes"})"); },
       "not valid (analysis.dualPass is not a Boolean), using the defaults"},
      {"out of range", [&] { std::ofstream(store) << document(R"({"nThreads": 100000})"); },
       "nThreads 100000 is out of range (1 to 256), using 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(store.parent_path(), ec);
    fs::create_directories(store.parent_path());
    c.make();
    const auto before = fs::symlink_status(store);
    const std::string beforeText = fs::is_regular_file(before) ? readFile(store) : "";

    const CliRun run = cli({"--json", (videos_ / "a.mp4").string(), (videos_ / "b.mp4").string()}, {}, 10);
    ASSERT_NE(run.status, -2) << "vexlo-cli did not end";
    EXPECT_EQ(run.status, 1) << run.err;  // the videos are missing
    std::vector<std::string> said;
    for (const std::string& line : lines(run.err))
      if (line.find("settings file") != std::string::npos) said.push_back(line);
    EXPECT_EQ(said, std::vector<std::string>{where + c.message}) << run.err;
    EXPECT_EQ(fs::symlink_status(store).type(), before.type()) << "left as it is";
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(readFile(store), beforeText);
    }
  }
}

// Every signal that would end the process, during the retry's transcode: the transcode stops,
// its partial file is deleted, and vexlo-cli ends at once with 128 + the signal. SIGKILL
// cannot be handled: what it leaves (a hidden temporary named for the dead process) is
// removed by the next run that writes there. A write past the file-size limit is a write
// error like any other, named with the file.
TEST_F(CliTest, ASignalDuringTheTranscodeLeavesNothingBehind) {
  // A movie large enough that its ProRes copy takes a while to write.
  const fs::path movie = videos_ / "large.mp4";
  const int made = system(("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=12 "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -y '" +
                           movie.string() + "' >/dev/null 2>&1")
                              .c_str());
  if (made != 0) GTEST_SKIP() << "the ffmpeg command cannot make the test movie";
  // The retry's copy and its partial file are written in the cache folder, under hidden
  // temporary names.
  auto temporaries = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "cache", ec))
      if (entry.path().filename().string().rfind(".vx-", 0) == 0) found.push_back(entry.path());
    return found;
  };
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(videos_)) found.insert(entry.path().filename().string());
    return found;
  };

  const int cases[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2,
                       SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGKILL};
  for (const int signal : cases) {
    SCOPED_TRACE(strsignal(signal));
    // No threshold is reached: the first run finds no cut, and the retry transcodes.
    const pid_t pid = spawn({"--no-export", "--threshold", "100", movie.string()});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ec;
    while ((temporaries().empty() || fs::file_size(temporaries().front(), ec) == 0) &&
           std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(temporaries().empty()) << "the transcode did not start: " << readFile(errFile());
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    const CliRun run = finish(pid, 30);
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << "ended at once";
    if (signal == SIGKILL) {
      // Nothing could clean up: the partial stays until a later run sweeps it.
      EXPECT_EQ(temporaries().size(), 1u);
      const CliRun later = cli({"--no-export", "--threshold", "100", copyFixture("h264_nocut.mp4").string()});
      EXPECT_EQ(later.status, 0) << later.err;
      fs::remove(videos_ / "h264_nocut.mp4");
    }
    EXPECT_EQ(names(), std::set<std::string>{"large.mp4"}) << "nothing beside the video";
    EXPECT_TRUE(temporaries().empty()) << "no partial file, no copy";
  }

  // A file-size limit (a disk filling up) during the transcode: the conversion fails with the
  // system's reason, nothing is left, and the run fails with that reason.
  const pid_t limited = [&] {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 2 << 20;  // inherited by the child
    setrlimit(RLIMIT_FSIZE, &small);
    const pid_t pid = spawn({"--no-export", "--threshold", "100", movie.string()});
    setrlimit(RLIMIT_FSIZE, &old);
    return pid;
  }();
  const CliRun run = finish(limited, 300);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("could not be made: the copy could not be written (File too large)"), std::string::npos)
      << run.err;
  EXPECT_EQ(names(), std::set<std::string>{"large.mp4"});
  EXPECT_TRUE(temporaries().empty());
}

// When the reader of the results goes away (`vexlo-cli ... | head`), the run ends as a broken
// pipe ends it, 128 + SIGPIPE, without analysing the next video and leaving nothing behind.
TEST_F(CliTest, ABrokenPipeEndsTheRunCleanly) {
  const fs::path first = copyFixture("h264_25.mp4");
  const fs::path second = copyFixture("prores_25_tc.mov");
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);  // the child holds no read end of its own
  const pid_t pid = spawn({first.string(), second.string()}, {}, pipeFds[1]);
  close(pipeFds[1]);
  close(pipeFds[0]);  // nobody reads
  const CliRun run = finish(pid, 120);
  EXPECT_EQ(run.status, 128 + SIGPIPE) << run.err;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(videos_)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"h264_25.mp4", "h264_25.fcpxml", "prores_25_tc.mov"}))
      << "the first video's export, nothing of the second, no temporary";
}

// An export never writes through a symbolic link and never over the video, whatever name
// leads to it: a link at the export's place is replaced by the export; the video under
// another name (a link, a hard link, a linked folder, its own name) is refused, naming the
// path and the reason. The video and every other file stay as they were.
TEST_F(CliTest, AnExportNeverWritesThroughALinkNorOverTheVideo) {
  const fs::path fixture = fixtureDir() / "h264_25.mp4";
  const std::string videoBytes = readFile(fixture);
  const std::string refused = ": it is the input file itself (the same file under this name), which is never "
                              "written over";
  struct Case {
    const char* name;
    std::string video;                         // the fixture under this name in videos_
    std::function<void(const fs::path&)> make;  // puts something at videos_/clip.edl
    std::string given;                         // the path given to vexlo-cli, relative to dir_
    bool written;
  };
  const Case cases[] = {
      {"link to the video", "clip.mp4", [](const fs::path& t) { fs::create_symlink("clip.mp4", t); },
       "videos/clip.mp4", false},
      {"link to another file", "clip.mp4", [](const fs::path& t) { fs::create_symlink("other.txt", t); },
       "videos/clip.mp4", true},
      {"link to a folder", "clip.mp4", [](const fs::path& t) { fs::create_symlink("folder", t); },
       "videos/clip.mp4", true},
      {"dangling link", "clip.mp4", [](const fs::path& t) { fs::create_symlink("gone/clip.edl", t); },
       "videos/clip.mp4", true},
      {"hard link to the video", "clip.mp4", [&](const fs::path& t) { fs::create_hard_link(videos_ / "clip.mp4", t); },
       "videos/clip.mp4", false},
      {"the video named like the export", "clip.edl", [](const fs::path&) {}, "videos/clip.edl", false},
      {"the video through a linked folder", "clip.edl", [](const fs::path&) {}, "linked/clip.edl", false},
  };
  fs::create_directory_symlink("videos", dir_ / "linked");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(videos_);
    fs::create_directories(videos_ / "folder");
    std::ofstream(videos_ / "other.txt") << "another file";
    fs::copy_file(fixture, videos_ / c.video);
    const fs::path target = videos_ / "clip.edl";
    c.make(target);
    const fs::path given = dir_ / c.given;

    const CliRun run = cli({"--json", "--export-format", "edl", given.string()});
    EXPECT_EQ(run.status, c.written ? 0 : 1) << run.err;
    const json line = json::parse(lines(run.out).at(0));
    EXPECT_EQ(readFile(videos_ / c.video), videoBytes) << "the video is unchanged";
    EXPECT_EQ(readFile(videos_ / "other.txt"), "another file");
    EXPECT_TRUE(fs::is_empty(videos_ / "folder"));
    if (c.written) {
      EXPECT_TRUE(line.at("error").is_null()) << line;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the link itself is replaced";
      EXPECT_EQ(readFile(target).rfind("TITLE:", 0), 0u);
    } else {
      const fs::path named = given.parent_path() / "clip.edl";
      EXPECT_EQ(line.at("error"), "could not write the EDL file " + named.string() + refused) << line;
    }
    for (const auto& entry : fs::directory_iterator(videos_))
      EXPECT_NE(entry.path().filename().string().rfind(".vx-", 0), 0u) << entry.path();
  }
}

// Messages about names and targets: a legal 240-byte video name exports (the temporary file
// beside it has a short name); a named pipe in the export's place is refused with a sentence,
// never opened; a name holding control characters is printed with them written out, in the
// progress, the report and the error lines (the JSON escapes them itself).
TEST_F(CliTest, NamesAndTargetsGiveClearMessages) {
  const fs::path longName = videos_ / (std::string(236, 'v') + ".mp4");
  fs::copy_file(fixtureDir() / "h264_25.mp4", longName);
  const CliRun longRun = cli({"--json", "--export-format", "fcpxml,csv", longName.string()});
  EXPECT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_TRUE(fs::exists(videos_ / (std::string(236, 'v') + ".fcpxml")));
  EXPECT_TRUE(fs::exists(videos_ / (std::string(236, 'v') + ".csv")));

  const fs::path piped = copyFixture("prores_25_tc.mov");
  ASSERT_EQ(mkfifo((videos_ / "prores_25_tc.csv").c_str(), 0600), 0);
  const CliRun pipeRun = cli({"--json", "--export-format", "csv", piped.string()}, {}, 120);
  EXPECT_EQ(pipeRun.status, 1) << pipeRun.err;
  EXPECT_EQ(json::parse(lines(pipeRun.out).at(0)).at("error"),
            "could not write the CSV file " + (videos_ / "prores_25_tc.csv").string() +
                ": a named pipe (FIFO) is in its place; it is not a file Vexlo replaces");
  EXPECT_TRUE(fs::is_fifo(videos_ / "prores_25_tc.csv"));

  const fs::path red = videos_ / "\x1b[31mred\r.mp4";
  fs::copy_file(fixtureDir() / "h264_25.mp4", red);
  fs::create_directory(videos_ / "\x1b[31mred\r.fcpxml");  // the export fails: an error line too
  const CliRun redRun = cli({red.string()});
  EXPECT_EQ(redRun.status, 1) << redRun.err;
  for (const std::string* text : {&redRun.out, &redRun.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
  }
  const std::string shown = (videos_ / "\\e[31mred\\r.mp4").string();
  EXPECT_NE(redRun.out.find(shown + ": 3 cuts"), std::string::npos) << redRun.out;
  EXPECT_NE(redRun.err.find("\\e[31mred\\r.mp4: 0%"), std::string::npos) << "the progress: " << redRun.err;
  EXPECT_NE(redRun.err.find("vexlo-cli: " + shown + ": could not write the FCPXML file"), std::string::npos)
      << redRun.err;
}

// Two videos of one run with one base name: the second export gets a free name and a notice;
// the first is never replaced. An export that cannot be written says why.
TEST_F(CliTest, ExportsOfOneRunNeverReplaceEachOtherAndFailuresSayWhy) {
  const fs::path mp4 = copyFixture("h264_25.mp4");
  const fs::path mov = videos_ / "h264_25.mov";
  fs::copy_file(fixtureDir() / "prores_25_tc.mov", mov);
  const CliRun run = cli({"--json", mp4.string(), mov.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(nlohmann::json::parse(out[0]).at("export"), (videos_ / "h264_25.fcpxml").string());
  EXPECT_EQ(nlohmann::json::parse(out[1]).at("export"), (videos_ / "h264_25 2.fcpxml").string());
  EXPECT_NE(readFile(videos_ / "h264_25.fcpxml").find("h264_25.mp4"), std::string::npos);
  EXPECT_NE(readFile(videos_ / "h264_25 2.fcpxml").find("h264_25.mov"), std::string::npos);
  EXPECT_NE(run.err.find("vexlo-cli: " + mov.string() + ": h264_25.fcpxml is the export of " + mp4.string() +
                         " in this run; writing h264_25 2.fcpxml instead"),
            std::string::npos)
      << run.err;

  // A folder where the export goes.
  fs::remove(videos_ / "h264_25.fcpxml");
  fs::create_directory(videos_ / "h264_25.fcpxml");
  const CliRun failed = cli({"--json", mp4.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(nlohmann::json::parse(lines(failed.out).at(0)).at("error"),
            "could not write the FCPXML file " + (videos_ / "h264_25.fcpxml").string() + ": Is a directory");
  if (geteuid() != 0) {
    fs::remove(videos_ / "h264_25.fcpxml");
    fs::permissions(videos_, fs::perms::owner_read | fs::perms::owner_exec);
    const CliRun denied = cli({"--json", mp4.string()});
    fs::permissions(videos_, fs::perms::owner_all);
    EXPECT_EQ(nlohmann::json::parse(lines(denied.out).at(0)).at("error"),
              "could not write the FCPXML file " + (videos_ / "h264_25.fcpxml").string() + ": Permission denied");
  }
}

}  // namespace
