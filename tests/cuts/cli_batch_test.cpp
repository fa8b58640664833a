// vexlo-cli over many files, end to end: an output folder (also from a read-only source),
// --relative-to, --files-from, --recursive, --summary, --skip-existing after a stopped run,
// and --jobs (the same results as one by one; Ctrl-C leaves nothing behind).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "FixtureCatalog.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using cli_process::lines;
using cli_process::readFile;

namespace {

// Every file below a folder: its path below it, size and change time.
using Listing = std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>;

Listing listing(const fs::path& folder) {
  Listing found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    found[entry.path().lexically_relative(folder).string()] = {
        std::uintmax_t(S_ISREG(st.st_mode) ? st.st_size : 0),
        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return found;
}

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& [name, facts] : listing(folder)) found.insert(name);
  return found;
}

std::vector<std::int64_t> cutFrames(const json& line) {
  std::vector<std::int64_t> frames;
  for (const json& cut : line.at("cuts")) frames.push_back(cut.at("frame"));
  return frames;
}

class CliBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> binary = cli_process::binary();
    if (!binary) GTEST_SKIP() << "vexlo-cli is not built beside the tests (build the target vexlo-cli)";
    std::string pattern = (fs::temp_directory_path() / "vexlo-batch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    process_.emplace(*binary, dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (dir_.empty()) return;
    // Folders made read-only by a test must be writable again to be removed.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
      if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path copy(const std::string& fixture, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(fixtureDir() / fixture, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // A movie long enough that its analysis is still running when a signal comes.
  fs::path longMovie(const fs::path& to, const std::string& size = "1280x720") {
    fs::create_directories(to.parent_path());
    const int made = system(("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=25:duration=12 "
                             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -y '" +
                             to.string() + "' >/dev/null 2>&1")
                                .c_str());
    return made == 0 ? to : fs::path();
  }

  cli_process::Result cli(const std::vector<std::string>& arguments, bool asNobody = false) {
    return process_->run(arguments, {}, asNobody);
  }

  // Waits until the condition holds or the process ends; false after 120 s.
  template <class Condition>
  bool waitFor(pid_t pid, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  fs::path dir_;
  std::optional<cli_process::Process> process_;
};

// A source folder that cannot be written: the videos are analysed and exported into the
// output folder, the retry's ProRes copy goes to the cache folder and is gone after, and
// nothing in the source folder changes. As root (whom permissions do not stop) the run goes
// as the user nobody, so that the folder really refuses writes.
TEST_F(CliBatchTest, AReadOnlySourceIsAnalysedAndExportedIntoTheOutputFolder) {
  const bool root = geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
  const fs::path source = dir_ / "archive";
  copy("h264_25.mp4", source / "reel 1.mp4");
  copy("h264_nocut.mp4", source / "single take.mp4");  // no cut: the retry transcodes it
  const fs::path work = dir_ / "work";  // output, settings and cache: writable by the run
  fs::create_directories(work);
  if (root) {
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
    fs::permissions(work, fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(source))
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
  }
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const Listing before = listing(source);

  const fs::path out = work / "exports";
  const cli_process::Result run =
      cli({"--json", "--output-dir", out.string(), "--work-dir", (work / "cache").string(), "--export-format",
           "fcpxml,edl", (source / "reel 1.mp4").string(), (source / "single take.mp4").string()},
          root);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> out_lines = lines(run.out);
  ASSERT_EQ(out_lines.size(), 2u) << run.out << run.err;
  EXPECT_EQ(cutFrames(json::parse(out_lines[0])), (std::vector<std::int64_t>{30, 55, 80}));
  EXPECT_EQ(json::parse(out_lines[0]).at("export"), (out / "reel 1.fcpxml").string());
  EXPECT_NE(run.err.find("Transcoding"), std::string::npos) << "the retry ran\n" << run.err;
  EXPECT_EQ(names(out), (std::set<std::string>{"reel 1.fcpxml", "reel 1.edl", "single take.fcpxml",
                                               "single take.edl"}));
  EXPECT_NE(readFile(out / "reel 1.fcpxml").find("reel%201.mp4"), std::string::npos) << "refers to the source";
  EXPECT_EQ(listing(source), before) << "nothing written beside the videos";
  EXPECT_EQ(names(work / "cache"), std::set<std::string>{}) << "the retry's copy is gone";
}

// --relative-to keeps the folders below the root, so equal names never meet; without it the
// later one gets a free name and a notice. A video outside the root is refused alone.
TEST_F(CliBatchTest, OutputFolderKeepsEqualNamesApart) {
  const fs::path root = dir_ / "season";
  const fs::path a = copy("h264_25.mp4", root / "ep1" / "clip.mp4");
  const fs::path b = copy("prores_25_tc.mov", root / "ep2" / "clip.mp4");
  const fs::path outside = copy("h264_25.mp4", dir_ / "elsewhere" / "other.mp4");
  const fs::path out = dir_ / "out";

  cli_process::Result run = cli({"--json", "--quiet", "--output-dir", out.string(), "--relative-to", root.string(),
                                 a.string(), outside.string(), b.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> got = lines(run.out);
  ASSERT_EQ(got.size(), 3u) << run.out;
  EXPECT_EQ(json::parse(got[0]).at("export"), (out / "ep1" / "clip.fcpxml").string());
  EXPECT_EQ(json::parse(got[1]).at("error"), "is not below --relative-to " + root.string());
  EXPECT_EQ(json::parse(got[2]).at("export"), (out / "ep2" / "clip.fcpxml").string());
  EXPECT_NE(readFile(out / "ep1" / "clip.fcpxml").find("ep1/clip.mp4"), std::string::npos);
  EXPECT_NE(readFile(out / "ep2" / "clip.fcpxml").find("ep2/clip.mp4"), std::string::npos);

  fs::remove_all(out);
  run = cli({"--json", "--output-dir", out.string(), a.string(), b.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  got = lines(run.out);
  ASSERT_EQ(got.size(), 2u) << run.out;
  EXPECT_EQ(json::parse(got[1]).at("export"), (out / "clip 2.fcpxml").string());
  EXPECT_NE(run.err.find("vexlo-cli: " + b.string() + ": clip.fcpxml is the export of " + a.string() +
                         " in this run; writing clip 2.fcpxml instead"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names(out), (std::set<std::string>{"clip.fcpxml", "clip 2.fcpxml"}));
}

// Running the same command again writes the same files again: the free name of a video whose
// export name is taken by another of the run is chosen from the run's list, not from what is
// on disk, so a re-run does not add "clip 3", "clip 4"... beside the videos.
TEST_F(CliBatchTest, ARerunWritesTheSameExportsAgain) {
  const fs::path mp4 = copy("h264_25.mp4", dir_ / "v" / "clip.mp4");
  const fs::path mov = copy("prores_25_tc.mov", dir_ / "v" / "clip.mov");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const cli_process::Result result = cli({"--json", "--quiet", mp4.string(), mov.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> got = lines(result.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[1]).at("export"), (dir_ / "v" / "clip 2.fcpxml").string());
    EXPECT_EQ(names(dir_ / "v"), (std::set<std::string>{"clip.mp4", "clip.mov", "clip.fcpxml", "clip 2.fcpxml"}));
  }
}

// A list of files, a path a line or NUL-separated: spaces, non-ASCII letters, a newline in
// a name (NUL lists only), CR line ends, a missing file (its error, and the rest go on).
TEST_F(CliBatchTest, FilesFromTakesOddNamesAndGoesOnAfterAMissingFile) {
  const fs::path spaced = copy("h264_25.mp4", dir_ / "dir with spaces" / "vid\xc3\xa9o \xc3\xbc.mp4");
  const fs::path plain = copy("prores_25_tc.mov", dir_ / "plain.mov");
  const fs::path newline = copy("h264_25.mp4", dir_ / "two\nlines.mp4");
  const fs::path missing = dir_ / "missing.mp4";
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> options;
    std::vector<fs::path> files;
  };
  const Case cases[] = {
      {"lines", spaced.string() + "\r\n" + missing.string() + "\n\n" + plain.string() + "\n", {},
       {spaced, missing, plain}},
      {"NUL", spaced.string() + '\0' + newline.string() + '\0' + missing.string() + '\0' + plain.string(),
       {"-0"}, {spaced, newline, missing, plain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path list = dir_ / "list.txt";
    std::ofstream(list, std::ios::binary) << c.list;
    std::vector<std::string> arguments{"--json", "--quiet", "--no-export", "--files-from", list.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const cli_process::Result run = cli(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> got = lines(run.out);
    ASSERT_EQ(got.size(), c.files.size()) << run.out;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const json line = json::parse(got[k]);
      EXPECT_EQ(line.at("file"), c.files[k].string());
      if (c.files[k] == missing) {
        EXPECT_EQ(line.at("error"), "no such file");
      } else {
        EXPECT_TRUE(line.at("error").is_null()) << line;
        EXPECT_FALSE(line.at("cuts").empty());
      }
    }
  }
}

// Folders with --recursive: the videos in them and below, by extension in any case, in path
// order; hidden files (a Mac's "._name") and other files are left out. Without it a folder
// is refused with a hint.
TEST_F(CliBatchTest, RecursiveFindsTheVideosOfAFolderTree) {
  const fs::path root = dir_ / "tree";
  copy("h264_25.mp4", root / "a" / "x.mp4");
  copy("prores_25_tc.mov", root / "B" / "Y.MOV");
  copy("h264_25.mp4", root / "c" / "d" / "w.m4v");
  copy("h264_25.mp4", root / ".hidden" / "z.mp4");
  std::ofstream(root / "a" / "._x.mp4") << "resource fork";
  std::ofstream(root / "notes.txt") << "not a video";

  cli_process::Result run = cli({"--json", "--quiet", "--no-export", "-r", root.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const std::string& line : lines(run.out)) files.push_back(json::parse(line).at("file"));
  EXPECT_EQ(files, (std::vector<std::string>{(root / "B" / "Y.MOV").string(), (root / "a" / "x.mp4").string(),
                                             (root / "c" / "d" / "w.m4v").string()}));

  run = cli({"--json", "--quiet", "--no-export", root.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(json::parse(lines(run.out).at(0)).at("error"), "is a folder: add --recursive to analyse the videos in it");
}

// The summary in both formats: a row per video, for success and failure, quoted where the
// path needs it; a file at that path that is not a summary is left alone (status 2).
TEST_F(CliBatchTest, SummaryRowsInBothFormats) {
  const fs::path good = copy("h264_25.mp4", dir_ / "v" / "odd, \"name\".mp4");
  const fs::path bad = copy("text.mp4", dir_ / "v" / "text.mp4");
  for (const std::string suffix : {".csv", ".jsonl"}) {
    SCOPED_TRACE(suffix);
    const fs::path summary = dir_ / ("summary" + suffix);
    const cli_process::Result run =
        cli({"--quiet", "--no-export", "--summary", summary.string(), good.string(), bad.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> rows = lines(readFile(summary));
    if (suffix == ".csv") {
      ASSERT_EQ(rows.size(), 3u) << readFile(summary);
      EXPECT_EQ(rows[0], "path,frames,fps,cuts,transitions,status,error,seconds");
      const std::string quoted = "\"" + (dir_ / "v").string() + "/odd, \"\"name\"\".mp4\"";
      EXPECT_EQ(rows[1].substr(0, rows[1].rfind(',')), quoted + ",100,25/1,3,0,ok,");
      EXPECT_EQ(rows[2].substr(0, rows[2].rfind(',')),
                bad.string() + ",,,,,failed,not a video file: no readable video track");
    } else {
      ASSERT_EQ(rows.size(), 2u);
      const json ok = json::parse(rows[0]), failed = json::parse(rows[1]);
      EXPECT_EQ(ok.at("path"), good.string());
      EXPECT_EQ(ok.at("frames"), 100);
      EXPECT_EQ(ok.at("fps"), "25/1");
      EXPECT_EQ(ok.at("cuts"), 3);
      EXPECT_EQ(ok.at("transitions"), 0);
      EXPECT_EQ(ok.at("status"), "ok");
      EXPECT_TRUE(ok.at("error").is_null());
      EXPECT_GT(ok.at("seconds").get<double>(), 0.0);
      EXPECT_EQ(failed.at("status"), "failed");
      EXPECT_EQ(failed.at("error"), "not a video file: no readable video track");
      EXPECT_TRUE(failed.at("frames").is_null());
    }
  }
  const fs::path notes = dir_ / "notes.csv";
  std::ofstream(notes) << "my,own\nnotes,here\n";
  const cli_process::Result refused = cli({"--no-export", "--summary", notes.string(), good.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("not a summary of vexlo-cli; it is left as it is"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(notes), "my,own\nnotes,here\n");
}

// A run stopped half-way by Ctrl-C keeps the exports and summary rows it finished and leaves
// no partial file; the same command with --skip-existing analyses only the rest and changes
// nothing that was done.
TEST_F(CliBatchTest, SkipExistingFinishesAStoppedRunAndChangesNothingDone) {
  const fs::path a = copy("h264_25.mp4", dir_ / "v" / "a.mp4");
  const fs::path b = copy("prores_25_tc.mov", dir_ / "v" / "b.mov");
  const fs::path c = longMovie(dir_ / "v" / "c.mp4", "480x270");
  if (c.empty()) GTEST_SKIP() << "the ffmpeg command cannot make the test movie";
  const fs::path out = dir_ / "out", summary = dir_ / "summary.csv";
  const std::vector<std::string> arguments{"--json", "--skip-existing", "--output-dir", out.string(), "--summary",
                                           summary.string(), a.string(), b.string(), c.string()};

  const pid_t pid = process_->spawn(arguments);
  ASSERT_TRUE(waitFor(pid, [&] { return fs::exists(out / "b.fcpxml"); })) << readFile(process_->errFile());
  kill(pid, SIGINT);
  const cli_process::Result stopped = process_->finish(pid, 60);
  ASSERT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_EQ(names(out), (std::set<std::string>{"a.fcpxml", "b.fcpxml"})) << "no partial export";
  std::vector<std::string> rows = lines(readFile(summary));
  ASSERT_EQ(rows.size(), 3u) << readFile(summary);
  EXPECT_EQ(rows[1].rfind(a.string() + ",100,25/1,3,0,ok,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind(b.string() + ",50,25/1,2,0,ok,", 0), 0u) << rows[2];
  const Listing done = listing(out);

  const cli_process::Result resumed = process_->run(arguments);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const std::vector<std::string> got = lines(resumed.out);
  ASSERT_EQ(got.size(), 3u) << resumed.out;
  EXPECT_EQ(json::parse(got[0]).value("skipped", false), true);
  EXPECT_EQ(json::parse(got[1]).value("skipped", false), true);
  EXPECT_FALSE(json::parse(got[2]).contains("skipped"));
  EXPECT_NE(resumed.err.find("vexlo-cli: " + a.string() + ": skipped: its exports are newer than the video"),
            std::string::npos);
  Listing now = listing(out);
  EXPECT_EQ(now.at("a.fcpxml"), done.at("a.fcpxml")) << "not written again";
  EXPECT_EQ(now.at("b.fcpxml"), done.at("b.fcpxml"));
  EXPECT_TRUE(now.count("c.fcpxml"));
  rows = lines(readFile(summary));
  ASSERT_EQ(rows.size(), 4u) << readFile(summary);
  EXPECT_EQ(rows[1].rfind(a.string() + ",100,25/1,3,0,ok,", 0), 0u) << "the row of the run that did it";
  EXPECT_EQ(rows[3].rfind(c.string() + ",300,25/1,", 0), 0u) << rows[3];

  // A video changed after its export is analysed again.
  fs::last_write_time(a, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  const cli_process::Result changed = process_->run(arguments);
  EXPECT_EQ(changed.status, 0);
  EXPECT_FALSE(json::parse(lines(changed.out).at(0)).contains("skipped"));
  EXPECT_TRUE(json::parse(lines(changed.out).at(1)).value("skipped", false));
}

// --jobs 2 gives what a run one by one gives (in the order the files finish); a crashing
// file would be its own worker's, so every other file is reported as usual.
TEST_F(CliBatchTest, JobsGiveTheSameResultsAsOneByOne) {
  std::vector<std::string> files;
  for (const char* name : {"h264_25.mp4", "prores_25_tc.mov", "h264_2997_df.mov", "mpeg4_25.mp4", "text.mp4",
                           "h264_portrait.mp4", "h264_nocut.mp4"})
    files.push_back(copy(name, dir_ / "v" / name).string());
  files.push_back((dir_ / "v" / "missing.mp4").string());
  const fs::path out = dir_ / "out";
  std::map<std::string, std::vector<std::string>> results;
  std::map<std::string, std::string> summaries;
  for (const std::string jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> arguments{"--json", "--jobs", jobs, "--output-dir", out.string(),
                                       "--summary", (dir_ / ("summary" + jobs + ".jsonl")).string()};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const cli_process::Result run = cli(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> got = lines(run.out);
    std::sort(got.begin(), got.end());
    results[jobs] = got;
    // The summary without the seconds, in the order of the inputs.
    std::string rows;
    for (const std::string& line : lines(readFile(dir_ / ("summary" + jobs + ".jsonl")))) {
      json row = json::parse(line);
      row.erase("seconds");
      rows += row.dump() + "\n";
    }
    summaries[jobs] = rows;
    EXPECT_EQ(names(dir_ / "cache" / "vexlo"), std::set<std::string>{}) << "every work folder removed";
  }
  ASSERT_EQ(results["1"].size(), files.size());
  EXPECT_EQ(results["2"], results["1"]);
  EXPECT_EQ(results["3"], results["1"]);
  EXPECT_EQ(lines(summaries["1"]).size(), files.size());
  EXPECT_EQ(summaries["2"].size(), summaries["1"].size());
}

// Ctrl-C during a run with --jobs: every worker aborts its analysis, no partial export or
// temporary file stays, no worker outlives the run, and the status is 130.
TEST_F(CliBatchTest, CtrlCWithJobsStopsEveryWorkerCleanly) {
  const fs::path a = longMovie(dir_ / "v" / "a.mp4");
  if (a.empty()) GTEST_SKIP() << "the ffmpeg command cannot make the test movie";
  const fs::path b = dir_ / "v" / "b.mp4";
  fs::copy_file(a, b);
  const fs::path out = dir_ / "out", work = dir_ / "work";
  const pid_t pid = process_->spawn({"--json", "--jobs", "2", "--threshold", "100", "--output-dir", out.string(),
                                     "--work-dir", work.string(), a.string(), b.string()});
  // Both workers have made their work folders; the threshold sends both to the retry,
  // whose transcode writes a partial copy there.
  ASSERT_TRUE(waitFor(pid, [&] {
    int partial = 0;
    for (const auto& [name, facts] : listing(work))
      if (fs::path(name).filename().string().rfind(".vx-", 0) == 0) ++partial;  // a temporary of ours
    return partial == 2;
  })) << readFile(process_->errFile());
  kill(pid, SIGINT);
  const cli_process::Result run = process_->finish(pid, 60);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(names(out), std::set<std::string>{}) << "no export, no partial";
  EXPECT_EQ(names(work), std::set<std::string>{}) << "no work folder, no copy";
  // No worker is left: none has the work folder on its command line.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = readFile(entry.path() / "cmdline");
    EXPECT_EQ(cmdline.find(work.string()), std::string::npos) << entry.path();
  }
  for (const std::string& line : lines(run.out)) EXPECT_EQ(json::parse(line).at("error"), "interrupted");
}

TEST_F(CliBatchTest, BadBatchOptionsExitWithTwo) {
  const fs::path video = copy("h264_25.mp4", dir_ / "v.mp4");
  const std::vector<std::vector<std::string>> cases = {
      {"--jobs", "0", video.string()},
      {"--jobs", "two", video.string()},
      {"--relative-to", dir_.string(), video.string()},
      {"--summary", (dir_ / "s.txt").string(), video.string()},
      {"-0", video.string()},
      {"--skip-existing", "--no-export", video.string()},
      {"--files-from", (dir_ / "no list").string()},
      {"--files-from", dir_.string()},
      {"--output-dir", (dir_ / "v.mp4" / "out").string(), video.string()},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front() + " " + arguments[1]);
    const cli_process::Result run = cli(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("vexlo-cli: "), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir_ / "v.fcpxml")) << "nothing analysed";
}

}  // namespace
