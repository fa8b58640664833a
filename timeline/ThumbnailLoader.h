#pragma once
// Fetches a film strip's pictures off the main thread: one background job per movie reads
// key-frame thumbnails in the order they were asked for and hands each to the sink on the
// main thread as it arrives. A new request replaces the pictures still wanted; destroying
// the loader drops whatever is still on its way.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include <QImage>
#include <QSize>

class ThumbnailLoader {
 public:
  // Called on the main thread with the time asked for and the picture, upright, at the
  // size asked for.
  using Sink = std::function<void(double time, const QImage& image)>;

  ThumbnailLoader(const std::filesystem::path& url, Sink sink);
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  // Replaces the wanted pictures: these times, first first, each displaySize pixels as
  // shown (turned upright).
  void request(const std::vector<double>& times, QSize displaySize);
  // Pictures read so far by the background job (tests and benchmarks).
  std::uint64_t delivered() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};
