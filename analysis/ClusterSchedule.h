#pragma once
// Which cluster the faster pool run's next task measures. The pool has one task per cluster
// and runs them in any order; handed out one after another, neighbouring clusters would go
// to different workers, whose readers would then both decode (nearly) every frame of the
// movie. Instead the clusters are cut into one stretch per worker, each starting just after
// a key frame, and every worker measures the clusters of its own stretch in order, decoding
// it forward once. A worker whose stretch is done takes over the back half of the largest
// stretch left (again from a key frame), so that all of them finish at about the same time.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ClusterSchedule {
 public:
  // starts: the clusters' first frames, ascending; keyFrames: the movie's key frames,
  // ascending (empty when unknown: stretches are then cut evenly). A cluster starting at s
  // is measured from frame s - 1 on.
  ClusterSchedule(std::vector<std::int64_t> starts, std::vector<std::int64_t> keyFrames,
                  int workers);

  // The next cluster for the calling thread; absent when every cluster has been handed out.
  std::optional<std::int64_t> next();

  // The stretches at the start, as [first, end) indices into starts (for tests).
  struct Stretch {
    std::size_t next = 0;
    std::size_t end = 0;
  };
  static std::vector<Stretch> initialStretches(const std::vector<std::int64_t>& starts,
                                               const std::vector<std::int64_t>& keyFrames,
                                               int workers);

 private:
  // The index in [low, high) closest to `ideal` whose cluster is the first after a key frame;
  // `ideal` when no key frame lies in that range.
  static std::size_t alignedIndex(const std::vector<std::int64_t>& starts,
                                  const std::vector<std::int64_t>& keyFrames, std::size_t ideal,
                                  std::size_t low, std::size_t high);

  const std::vector<std::int64_t> starts_;
  const std::vector<std::int64_t> keyFrames_;
  std::mutex mutex_;  // guards everything below
  std::vector<Stretch> stretches_;
  std::size_t unclaimed_ = 0;  // stretches_[unclaimed_...] belong to no worker yet
  std::map<std::thread::id, std::size_t> owned_;  // worker -> its stretch
};
