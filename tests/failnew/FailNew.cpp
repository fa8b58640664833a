// A stand-in for the global operator new, loaded into vexlo-cli with LD_PRELOAD by its
// failure tests: after VEXLO_FAIL_NEW_AFTER allocations made on threads other than the main
// one, the next one throws std::bad_alloc, once, as the allocator does when memory runs out
// (a large request fails, the smaller ones after it succeed again). When it throws it writes
// the monotonic clock's nanoseconds to the file VEXLO_FAIL_NEW_MARK, so that a test can tell
// how long the process took to end after the failure. Every other allocation is malloc's.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr long kUnset = -2, kNever = -1;
std::atomic<long> remaining{kUnset};  // allocations to let through before the failing one

long initialCount() {
  const char* text = std::getenv("VEXLO_FAIL_NEW_AFTER");
  if (!text || !*text) return kNever;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return (*end == '\0' && n >= 0) ? n : kNever;
}

void markFailure() {
  const char* path = std::getenv("VEXLO_FAIL_NEW_MARK");
  if (!path || !*path) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  char digits[32];
  int length = 0;
  std::int64_t v = ns;
  char reversed[32];
  do {
    reversed[length++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0 && length < 31);
  for (int k = 0; k < length; ++k) digits[k] = reversed[length - 1 - k];
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, digits, std::size_t(length));
  ::close(fd);
}

bool failNow() {
  if (::gettid() == ::getpid()) return false;  // the main thread reports; it never fails here
  long expected = kUnset;
  if (remaining.load() == kUnset) remaining.compare_exchange_strong(expected, initialCount());
  long n = remaining.load();
  while (n >= 0 && !remaining.compare_exchange_weak(n, n - 1)) {
  }
  if (n != 0) return false;  // not yet, or already failed once (then it stays below 0)
  markFailure();
  return true;
}

void* allocate(std::size_t size) {
  if (failNow()) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
