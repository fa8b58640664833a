#include "platform/kit/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "platform/kit/Temporaries.h"

namespace TerminationSignals {

namespace {

sigset_t signalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : handled()) sigaddset(&set, number);
  return set;
}

}  // namespace

const std::vector<int>& handled() {
  static const std::vector<int> numbers = [] {
    std::vector<int> list{SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                          SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF,
                          SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
    list.push_back(SIGSTKFLT);
#endif
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) list.push_back(number);
    return list;
  }();
  return numbers;
}

void block() {
  const sigset_t set = signalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch(std::function<void(int)> onSignal) {
  block();
  std::thread([set = signalSet(), onSignal = std::move(onSignal)] {
    bool signalled = false;
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0) continue;
      if (signalled) {
        Temporaries::removeHeld();
        std::_Exit(128 + received);
      }
      signalled = true;
      if (onSignal) onSignal(received);
    }
  }).detach();
}

ChildAttributes::ChildAttributes() {
  posix_spawnattr_init(&attributes_);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
}

ChildAttributes::~ChildAttributes() { posix_spawnattr_destroy(&attributes_); }

}  // namespace TerminationSignals
