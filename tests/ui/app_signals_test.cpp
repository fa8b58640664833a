// The desktop app ended by a signal (a session logging out, `kill`): it quits as its menu's
// Quit does, stopping the running analysis, instead of dying with its files half written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"

extern char** environ;

namespace {

TEST(AppSignals, TermHupAndIntQuitTheAppCleanlyDuringAnAnalysis) {
  const std::filesystem::path app = std::filesystem::current_path() / "app" / "vexlo";
  if (!std::filesystem::exists(app)) GTEST_SKIP() << "the desktop app is not built beside the tests";
  uitest::TempDir dir;
  // Not H.264 (no conversion is offered) and long enough to be still analysing.
  const std::filesystem::path movie = dir.path() / "long.mov";
  ASSERT_TRUE(uitest::makeVideo({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60", "-c:v",
                                 "mpeg4", "-q:v", "5"},
                                movie));
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    std::vector<std::string> argv{app.string(), "--analyze", movie.string()};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // opened, analysing

    kill(pid, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the app did not quit";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename(), "long.mov") << "nothing left beside the movie";
  }
}

}  // namespace
