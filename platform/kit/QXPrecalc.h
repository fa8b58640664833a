#pragma once
// A memo cache keyed by text, safe under concurrent use: concurrent misses of one key
// compute once while the other callers wait for that result.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

template <class V>
class QXPrecalc {
 public:
  using ToText = std::function<std::string(const V&)>;
  using FromText = std::function<std::optional<V>(const std::string&)>;

  // Text conversions let the cache be written out and read back (dump/load); keepAsText
  // also keeps such a text next to every value for the diagnostics.
  void configure(ToText toText, FromText fromText, bool keepAsText);

  // Returns the cached value, or computes it once (other callers of the same key wait).
  // If compute throws, nothing is cached and every waiting caller sees the exception.
  V getOrCompute(const std::string& key, const std::function<V()>& compute);
  std::optional<V> get(const std::string& key) const;
  void set(const std::string& key, V value);
  bool contains(const std::string& key) const;
  // Forgets a computed value (one being computed stays); true when there was one.
  bool erase(const std::string& key);
  std::size_t size() const;
  void clear();

  std::string dump() const;              // "key\tvalue" lines; needs the text conversions
  std::size_t load(const std::string&);  // reads dump() output back; returns entries read

 private:
  struct Slot;
  mutable std::mutex mutex_;  // guards map_ and the conversions
  std::unordered_map<std::string, std::shared_ptr<Slot>> map_;
  ToText toText_;
  FromText fromText_;
  bool keepAsText_ = false;
};

#include "platform/kit/QXPrecalc.inl"
