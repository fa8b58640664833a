// Runs a program directly (posix_spawn), never through a shell: every argument reaches
// the program as it is, spaces and quotes included.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/kit/Files.h"
#include "platform/kit/TerminationSignals.h"

extern char** environ;

namespace {

// Closes a file descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

ShellResult shell(const std::string& launchPath, const std::vector<std::string>& arguments,
                  bool ignoreOut) {
  ShellResult result;
  if (launchPath.empty()) return result;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launchPath.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnActions spawn;
  Fd readEnd, writeEnd;
  if (ignoreOut) {
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.fd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = 0;
  // A bare name is looked up in PATH; a path with a slash is run as it is.
  const bool search = launchPath.find('/') == std::string::npos;
  const TerminationSignals::ChildAttributes attributes;
  const int err =
      search ? posix_spawnp(&pid, launchPath.c_str(), &spawn.actions, attributes.get(), argv.data(), environ)
             : posix_spawn(&pid, launchPath.c_str(), &spawn.actions, attributes.get(), argv.data(), environ);
  writeEnd.reset();  // the child holds its own copy; EOF arrives when it exits
  if (err != 0) return result;

  if (!ignoreOut) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);  // as shells report it
  return result;
}
