#pragma once
// A lock around blocks. run() executes the block with the lock held.

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

class QXLocker {
 public:
  // The optional value is a tag for diagnostics; it does not change the locking.
  template <class F>
  decltype(auto) run(F&& block, std::optional<std::uint32_t> tag = std::nullopt) {
    (void)tag;
    std::lock_guard lock(mutex_);
    return std::forward<F>(block)();
  }

 private:
  std::recursive_mutex mutex_;  // recursive: a block may call another locked operation
};
