#pragma once
// Runs the built vexlo-cli for end-to-end tests: fork/exec without a shell, its settings and
// cache in a folder of the test, standard output and error in files, a time limit that turns
// a hang into a failed test. Optionally as the user nobody (setpriv), so that a folder
// without write permission really refuses writes when the tests run as root.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cli_process {

namespace fs = std::filesystem;

inline std::optional<fs::path> binary() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  for (const fs::path& candidate :
       {fs::current_path() / "app" / "vexlo-cli", self.parent_path().parent_path() / "app" / "vexlo-cli"}) {
    if (fs::exists(candidate, ec)) return fs::absolute(candidate);
  }
  return std::nullopt;
}

inline std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

struct Result {
  int status = -1;  // exit status, 128 + signal, -2 after the time limit
  std::string out, err;
};

class Process {
 public:
  // home: the folder for the settings ("config") and the cache ("cache").
  Process(fs::path binary, fs::path home) : binary_(std::move(binary)), home_(std::move(home)) {}

  pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {},
              bool asNobody = false, const std::optional<fs::path>& input = std::nullopt) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key != "XDG_CONFIG_HOME" && key != "XDG_CACHE_HOME" && key.rfind("LC_", 0) != 0 && key != "LANG" &&
          !env.count(key))
        environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);

    std::vector<std::string> argv;
    if (asNobody) argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(binary_.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  Result finish(pid_t pid, double seconds) {
    Result run;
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

  Result run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {},
             bool asNobody = false, double seconds = 600) {
    return finish(spawn(arguments, env, asNobody), seconds);
  }

  fs::path outFile() const { return home_ / "stdout.txt"; }
  fs::path errFile() const { return home_ / "stderr.txt"; }

 private:
  fs::path binary_, home_;
};

}  // namespace cli_process
