#pragma once
// The in-process notification bus, keyed by a keyword. Observers run on the thread
// that posts; a UI observer that needs the main thread hops there itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace Notify {

struct UserInfo {
  std::optional<double> value;
  std::optional<std::filesystem::path> url;
};

using Token = std::uint64_t;

void notify(const std::string& keyword, const void* sender = nullptr, const UserInfo& userInfo = {});
Token observe(const std::string& keyword, std::function<void()> call);
Token observeDouble(const std::string& keyword, std::function<void(std::optional<double>)> call);
Token observeURL(const std::string& keyword,
                 std::function<void(std::optional<std::filesystem::path>)> call);
// After removeObserver returns, the observer is not called any more (also not concurrently).
// An observer may remove itself or others from its own call. (Two observers that remove
// each other from calls running at the same time on two threads wait for each other.)
// Observers run in the order they were added; one that throws is logged and skipped.
void removeObserver(Token token);

}  // namespace Notify
