#include "app/cli/CliJobs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "app/cli/CliWorker.h"
#include "app/cli/CliWire.h"

extern char** environ;

namespace {

struct Worker {
  pid_t pid = -1;
  int toWorker = -1;    // its standard input
  int fromWorker = -1;  // its standard output: messages
  int errors = -1;      // its standard error: lines to show
  CliMessageReader reader;
  std::string errorText;                   // a line not yet ended
  std::optional<CliJobTask> task;          // the video it is on
  bool stopAsked = false;
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

std::unique_ptr<Worker> startWorker(const std::string& program, const std::vector<std::string>& arguments) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return nullptr;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: the terminal's Ctrl-C reaches the parent, which stops the workers.
  // The parent blocks the stop signals for its signal thread; the worker gets them blocked
  // too, as vexlo-cli wants them, and a default handling of the rest.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return nullptr;
  }
  auto worker = std::make_unique<Worker>();
  worker->pid = pid;
  worker->toWorker = in[1];
  worker->fromWorker = out[0];
  worker->errors = err[0];
  return worker;
}

std::string endText(int status) {
  if (WIFSIGNALED(status))
    return "the analysis process ended on signal " + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  return "the analysis process ended with status " + std::to_string(WEXITSTATUS(status)) + " before its result";
}

// The outcome of a task whose worker ended without one.
CliOutcome lostTask(const CliJobTask& task, const std::string& why, bool interrupted) {
  CliFileResult result;
  result.file = task.file;
  result.error = interrupted ? "interrupted" : why;
  result.interrupted = interrupted;
  return outcomeOf(task.index, result, 0);
}

std::string baseName(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

void runJobs(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<CliJobTask>& tasks, int jobs, const std::atomic<bool>& interrupted,
             CliRunProgress& progress, const std::function<void(const CliOutcome&)>& done) {
  std::deque<CliJobTask> pending(tasks.begin(), tasks.end());
  std::vector<std::unique_ptr<Worker>> workers;
  bool stopping = false;
  std::optional<std::chrono::steady_clock::time_point> killAt;

  const auto give = [&](Worker& worker) {
    if (stopping || pending.empty()) {
      closeFd(worker.toWorker);  // no more work: the worker ends
      return;
    }
    worker.task = pending.front();
    pending.pop_front();
    progress.started(worker.task->index);
    if (!writeAll(worker.toWorker, encodeMessage(taskMessage(worker.task->index, worker.task->file,
                                                             worker.task->stem, worker.task->notice))))
      closeFd(worker.toWorker);  // it died; its end is seen on its pipes
  };
  const auto spawnMore = [&] {
    while (!stopping && !pending.empty() && int(workers.size()) < jobs) {
      std::unique_ptr<Worker> worker = startWorker(program, arguments);
      if (!worker) {
        const CliJobTask task = pending.front();
        pending.pop_front();
        done(lostTask(task, std::string("could not start an analysis process: ") + std::strerror(errno), false));
        continue;
      }
      give(*worker);
      workers.push_back(std::move(worker));
    }
  };

  spawnMore();
  while (!workers.empty()) {
    if (interrupted.load() && !stopping) {
      stopping = true;
      pending.clear();
      for (auto& worker : workers) {
        if (!worker->stopAsked) ::kill(worker->pid, SIGTERM);
        worker->stopAsked = true;
        closeFd(worker->toWorker);
      }
      killAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }
    if (killAt && std::chrono::steady_clock::now() > *killAt) {
      for (auto& worker : workers) ::kill(worker->pid, SIGKILL);
      killAt.reset();
    }

    std::vector<pollfd> fds;
    for (auto& worker : workers) {
      if (worker->fromWorker >= 0) fds.push_back({worker->fromWorker, POLLIN, 0});
      if (worker->errors >= 0) fds.push_back({worker->errors, POLLIN, 0});
    }
    // A quarter second: the interruption flag and the time left on the bar are looked at.
    ::poll(fds.data(), nfds_t(fds.size()), 250);
    progress.tick();

    for (std::size_t w = 0; w < workers.size();) {
      Worker& worker = *workers[w];
      char buffer[65536];
      // Warnings of the worker, line by line, without tearing the bar.
      if (worker.errors >= 0) {
        pollfd p{worker.errors, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          const ssize_t n = ::read(worker.errors, buffer, sizeof buffer);
          if (n > 0) {
            worker.errorText.append(buffer, std::size_t(n));
            for (std::size_t nl; (nl = worker.errorText.find('\n')) != std::string::npos;) {
              progress.line(worker.errorText.substr(0, nl));
              worker.errorText.erase(0, nl + 1);
            }
          } else if (n == 0 || errno != EINTR) {
            if (!worker.errorText.empty()) progress.line(worker.errorText);
            worker.errorText.clear();
            closeFd(worker.errors);
          }
        }
      }
      if (worker.fromWorker >= 0) {
        pollfd p{worker.fromWorker, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          const ssize_t n = ::read(worker.fromWorker, buffer, sizeof buffer);
          if (n > 0) {
            worker.reader.feed(buffer, std::size_t(n));
            while (std::optional<CliMessage> message = worker.reader.next()) {
              if (message->size() == 4 && (*message)[0] == "progress") {
                std::size_t index = 0;
                double fraction = 0;
                std::from_chars((*message)[1].data(), (*message)[1].data() + (*message)[1].size(), index);
                std::from_chars((*message)[2].data(), (*message)[2].data() + (*message)[2].size(), fraction);
                progress.progress(index, fraction);
              } else if (std::optional<CliOutcome> outcome = decodeOutcome(*message)) {
                const std::string name = worker.task ? baseName(worker.task->file) : "";
                worker.task.reset();
                progress.finished(outcome->index, name);
                done(*outcome);
                give(worker);
              }
            }
            if (worker.reader.broken()) ::kill(worker.pid, SIGKILL);  // not a worker's talk
          } else if (n == 0 || errno != EINTR) {
            closeFd(worker.fromWorker);
          }
        }
      }
      if (worker.fromWorker >= 0 || worker.errors >= 0) {
        ++w;
        continue;
      }
      // Both pipes closed: the worker has ended (or is about to).
      int status = 0;
      ::waitpid(worker.pid, &status, 0);
      closeFd(worker.toWorker);
      if (worker.task) {
        progress.finished(worker.task->index, baseName(worker.task->file));
        done(lostTask(*worker.task, endText(status), stopping));
      }
      workers.erase(workers.begin() + std::ptrdiff_t(w));
      spawnMore();
    }
  }
  progress.clear();
}
