// Our temporary files: their short names with the process id, the sweep of those a dead
// process left, and the removal of those this process holds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "kit_TestFolders.h"
#include "platform/kit/Temporaries.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The id of a process that has ended and been reaped: no process has it now.
std::string deadPid() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return std::to_string(gone);
}

void age(const fs::path& file, int hours) {
  const std::time_t then = std::time(nullptr) - std::time_t(hours) * 3600;
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

TEST(TemporariesTest, NamesAreShortHiddenAndCarryTheProcessId) {
  const std::string name = Temporaries::makeName();
  EXPECT_EQ(name.rfind(".vx-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
  EXPECT_LE(name.size(), 4 + 10 + 1 + 8 + 4u);
  EXPECT_NE(Temporaries::makeName(), name);
  EXPECT_EQ(Temporaries::ownerOf(name), long(::getpid()));
  EXPECT_EQ(Temporaries::ownerOf(Temporaries::makeName(".mov")), long(::getpid()));

  const struct {
    const char* name;
    std::optional<long> owner;
  } cases[] = {
      {".vx-123-abcd1234.tmp", 123},
      {".vx-123-abcd1234", 123},
      {".clip.mov.partial-123-4", 123},  // the pattern of earlier versions
      {".vx-123-ABCD1234.tmp", std::nullopt},
      {".vx-123-abc.tmp", std::nullopt},
      {".vx-123-abcd1234x", std::nullopt},
      {".vx--abcd1234.tmp", std::nullopt},
      {"vx-123-abcd1234.tmp", std::nullopt},
      {"clip.mov.partial-123-4", std::nullopt},
      {".clip.mov.partial-123-x", std::nullopt},
      {".clip.fcpxml.tmp-abcd1234", std::nullopt},  // no process id: swept by age only
      {"clip.mp4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Temporaries::ownerOf(c.name), c.owner) << c.name;
}

// A temporary of a process that no longer exists is removed; one of a running process, one
// that is not a regular file of ours, and any other name stay. An old export temporary
// without a process id goes once it is a day old.
TEST(TemporariesTest, TheSweepRemovesOnlyStaleTemporariesOfOurs) {
  kittest::TempFolder folder;
  const std::string dead = deadPid(), alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {".vx-" + dead + "-abcd1234.tmp", ".vx-" + dead + "-0123wxyz.mov",
                                          ".clip_temp.mov.partial-" + dead + "-0", ".old.otio.tmp-k2j4h6g8"};
  const std::vector<std::string> kept = {".vx-" + alive + "-abcd1234.tmp", ".clip.mov.partial-" + alive + "-0",
                                         ".new.otio.tmp-k2j4h6g8", "vx-" + dead + "-abcd1234.tmp",
                                         ".vx-" + dead + "-abc.tmp", "clip.mov"};
  for (const std::string& name : stale) kittest::writeFile(folder / name, "half a file");
  for (const std::string& name : kept) kittest::writeFile(folder / name, "someone's");
  age(folder / ".old.otio.tmp-k2j4h6g8", 25);
  age(folder / ".new.otio.tmp-k2j4h6g8", 2);
  fs::create_directory(folder / (".vx-" + dead + "-abcd1234.dir"));
  fs::create_symlink("clip.mov", folder / (".vx-" + dead + "-link1234.tmp"));

  EXPECT_EQ(Temporaries::removeStale(folder.path()), int(stale.size()));
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(".vx-" + dead + "-abcd1234.dir");
  expected.insert(".vx-" + dead + "-link1234.tmp");
  EXPECT_EQ(namesIn(folder.path()), expected);
}

// What this process holds is removed at once by removeHeld (a process ending on a signal);
// what it released stays.
TEST(TemporariesTest, RemoveHeldRemovesWhatIsHeldNow) {
  kittest::TempFolder folder;
  const fs::path held = folder / Temporaries::makeName(), done = folder / "done.csv";
  kittest::writeFile(held, "half");
  kittest::writeFile(done, "whole");
  Temporaries::hold(held);
  Temporaries::hold(done);
  Temporaries::release(done);
  Temporaries::removeHeld();
  EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"done.csv"});
}

}  // namespace
