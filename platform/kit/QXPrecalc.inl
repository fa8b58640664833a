// QXPrecalc's template code; included by QXPrecalc.h only.
//
// Each key has a slot. The first caller that misses a key inserts a slot marked
// "computing" and computes without holding the lock; later callers of that key wait on
// the slot's condition. A failed computation leaves no slot behind, so the next caller
// computes again.

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

template <class V>
struct QXPrecalc<V>::Slot {
  bool computing = false;
  std::thread::id computer;         // the thread computing, while computing
  std::optional<V> value;           // set when the computation succeeded (or by set())
  std::exception_ptr error;         // set when it failed
  std::optional<std::string> text;  // the value's text, with keepAsText
  std::condition_variable done;     // signalled when computing ends (uses the cache's mutex)
};

namespace qxprecalc_detail {

// dump() lines are "key\tvalue"; tabs, newlines and backslashes are escaped.
inline std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

inline std::string unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += s[i];
    }
  }
  return out;
}

}  // namespace qxprecalc_detail

template <class V>
void QXPrecalc<V>::configure(ToText toText, FromText fromText, bool keepAsText) {
  std::lock_guard lock(mutex_);
  toText_ = std::move(toText);
  fromText_ = std::move(fromText);
  keepAsText_ = keepAsText;
}

template <class V>
V QXPrecalc<V>::getOrCompute(const std::string& key, const std::function<V()>& compute) {
  std::unique_lock lock(mutex_);
  if (auto it = map_.find(key); it != map_.end()) {
    std::shared_ptr<Slot> slot = it->second;  // keeps the slot alive if it leaves the map
    if (slot->computing && slot->computer == std::this_thread::get_id())
      throw std::logic_error("QXPrecalc: the computation of \"" + key + "\" asks for itself");
    slot->done.wait(lock, [&] { return !slot->computing; });
    if (slot->value) return *slot->value;
    std::rethrow_exception(slot->error);
  }

  auto slot = std::make_shared<Slot>();
  slot->computing = true;
  slot->computer = std::this_thread::get_id();
  map_.emplace(key, slot);
  ToText toText = keepAsText_ ? toText_ : ToText();
  lock.unlock();

  std::optional<V> value;
  std::optional<std::string> text;
  std::exception_ptr error;
  try {
    value.emplace(compute());
    if (toText) text = toText(*value);
  } catch (...) {
    error = std::current_exception();
  }

  lock.lock();
  slot->computing = false;
  auto it = map_.find(key);
  const bool stillOurs = it != map_.end() && it->second == slot;  // not cleared or set meanwhile
  if (error) {
    slot->error = error;
    if (stillOurs) map_.erase(it);
  } else {
    slot->value = value;
    slot->text = std::move(text);
  }
  slot->done.notify_all();
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

template <class V>
std::optional<V> QXPrecalc<V>::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end() || it->second->computing) return std::nullopt;
  return it->second->value;
}

template <class V>
void QXPrecalc<V>::set(const std::string& key, V value) {
  std::optional<std::string> text;
  ToText toText;
  {
    std::lock_guard lock(mutex_);
    if (keepAsText_) toText = toText_;
  }
  if (toText) text = toText(value);
  auto slot = std::make_shared<Slot>();
  slot->value.emplace(std::move(value));
  slot->text = std::move(text);
  std::lock_guard lock(mutex_);
  // A computation of this key still running hands its own result to its waiters.
  map_.insert_or_assign(key, std::move(slot));
}

template <class V>
bool QXPrecalc<V>::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  return it != map_.end() && !it->second->computing;
}

template <class V>
bool QXPrecalc<V>::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end() || it->second->computing) return false;
  map_.erase(it);
  return true;
}

template <class V>
std::size_t QXPrecalc<V>::size() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, slot] : map_) n += slot->computing ? 0 : 1;
  return n;
}

template <class V>
void QXPrecalc<V>::clear() {
  std::lock_guard lock(mutex_);
  map_.clear();  // running computations still answer their waiters, but are not cached
}

template <class V>
std::string QXPrecalc<V>::dump() const {
  std::lock_guard lock(mutex_);
  if (!toText_ && !keepAsText_) return {};
  std::string out;
  for (const auto& [key, slot] : map_) {
    if (slot->computing) continue;
    std::optional<std::string> text = slot->text;
    if (!text && toText_) text = toText_(*slot->value);
    if (!text) continue;
    out += qxprecalc_detail::escape(key);
    out += '\t';
    out += qxprecalc_detail::escape(*text);
    out += '\n';
  }
  return out;
}

template <class V>
std::size_t QXPrecalc<V>::load(const std::string& dumped) {
  FromText fromText;
  {
    std::lock_guard lock(mutex_);
    fromText = fromText_;
  }
  if (!fromText) return 0;
  std::size_t read = 0;
  std::size_t start = 0;
  while (start < dumped.size()) {
    std::size_t end = dumped.find('\n', start);
    if (end == std::string::npos) end = dumped.size();
    const std::string line = dumped.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');  // escaped keys hold no raw tab
    if (tab == std::string::npos) continue;
    const std::string text = qxprecalc_detail::unescape(line.substr(tab + 1));
    std::optional<V> value = fromText(text);
    if (!value) continue;
    set(qxprecalc_detail::unescape(line.substr(0, tab)), std::move(*value));
    ++read;
  }
  return read;
}
