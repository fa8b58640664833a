#include "platform/kit/OpenWith.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/kit/TerminationSignals.h"

extern char** environ;

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "/usr/bin/open";
#else
constexpr const char* kOpener = "xdg-open";  // looked up in PATH
#endif

}  // namespace

bool openWithDefaultApplication(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return false;
  const std::string opener = kOpener;
  const std::string path = std::filesystem::absolute(file, ec).string();
  if (ec) return false;
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(path.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Nothing of ours to read; what the opener prints goes nowhere.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool bare = opener.find('/') == std::string::npos;
  const TerminationSignals::ChildAttributes attributes;
  const int err = bare ? posix_spawnp(&pid, argv[0], &actions, attributes.get(), argv, environ)
                       : posix_spawn(&pid, argv[0], &actions, attributes.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  // Reaped in the background, so that no zombie is left and the caller never waits.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
