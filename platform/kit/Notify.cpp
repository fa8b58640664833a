// The notification bus. Observers are called outside the registry lock, so a callback
// may post, observe or remove observers (itself included). removeObserver waits for
// calls of that observer running on other threads, never for one on its own thread.

#include "platform/kit/Notify.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Notify {
namespace {

struct Observer {
  explicit Observer(std::function<void(const UserInfo&)> c) : call(std::move(c)) {}
  const std::function<void(const UserInfo&)> call;

  std::mutex mutex;              // guards removed and running
  std::condition_variable idle;  // signalled whenever a call ends
  bool removed = false;
  std::vector<std::thread::id> running;  // one entry per call in progress

  // Registers a call on this thread; false once the observer is removed.
  bool begin() {
    std::lock_guard lock(mutex);
    if (removed) return false;
    running.push_back(std::this_thread::get_id());
    return true;
  }
  void end() {
    std::lock_guard lock(mutex);
    running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
    idle.notify_all();
  }
  // Marks removed and waits until no call runs on another thread.
  void retire() {
    std::unique_lock lock(mutex);
    removed = true;
    const auto self = std::this_thread::get_id();
    idle.wait(lock, [&] {
      return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; });
    });
  }
};

struct Registry {
  std::mutex mutex;  // guards byKeyword, keywordOf and nextToken
  // Per keyword, observers in the order they were added (tokens increase).
  std::unordered_map<std::string, std::map<Token, std::shared_ptr<Observer>>> byKeyword;
  std::unordered_map<Token, std::string> keywordOf;
  Token nextToken = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: observers may be removed during exit
  return *r;
}

Token add(const std::string& keyword, std::function<void(const UserInfo&)> call) {
  if (!call) return 0;
  auto observer = std::make_shared<Observer>(std::move(call));
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const Token token = r.nextToken++;
  r.byKeyword[keyword].emplace(token, std::move(observer));
  r.keywordOf.emplace(token, keyword);
  return token;
}

}  // namespace

void notify(const std::string& keyword, const void* sender, const UserInfo& userInfo) {
  (void)sender;  // observers do not filter by sender
  std::vector<std::shared_ptr<Observer>> observers;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byKeyword.find(keyword);
    if (it == r.byKeyword.end()) return;
    for (auto& [token, observer] : it->second) observers.push_back(observer);
  }
  for (auto& observer : observers) {
    if (!observer->begin()) continue;  // removed after the snapshot
    try {
      observer->call(userInfo);
    } catch (const std::exception& e) {
      std::cerr << "Notify: observer of \"" << keyword << "\" threw: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "Notify: observer of \"" << keyword << "\" threw\n";
    }
    observer->end();
  }
}

Token observe(const std::string& keyword, std::function<void()> call) {
  if (!call) return 0;
  return add(keyword, [call = std::move(call)](const UserInfo&) { call(); });
}

Token observeDouble(const std::string& keyword, std::function<void(std::optional<double>)> call) {
  if (!call) return 0;
  return add(keyword, [call = std::move(call)](const UserInfo& info) { call(info.value); });
}

Token observeURL(const std::string& keyword,
                 std::function<void(std::optional<std::filesystem::path>)> call) {
  if (!call) return 0;
  return add(keyword, [call = std::move(call)](const UserInfo& info) { call(info.url); });
}

void removeObserver(Token token) {
  std::shared_ptr<Observer> observer;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto k = r.keywordOf.find(token);
    if (k == r.keywordOf.end()) return;
    auto list = r.byKeyword.find(k->second);
    auto o = list->second.find(token);
    observer = std::move(o->second);
    list->second.erase(o);
    if (list->second.empty()) r.byKeyword.erase(list);
    r.keywordOf.erase(k);
  }
  observer->retire();
}

}  // namespace Notify
