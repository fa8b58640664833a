#include "platform/media/VideoFacts.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/media/Decoder.h"

namespace media {
namespace {

// Files whose facts are kept; the oldest asked for goes first.
constexpr std::size_t kCachedFiles = 64;

std::atomic<std::uint64_t> factsReads{0};

struct Identity {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  bool operator==(const Identity&) const = default;
};

// One file's facts. Its own mutex lets one thread read a file while others wait for that
// file only.
struct Entry {
  std::string key;
  std::mutex mutex;
  // --- The following fields are protected by mutex.
  bool known = false;
  Identity identity;
  std::shared_ptr<const VideoFacts> facts;  // null: not a readable video
  // --- end of the fields protected by mutex.
};

// The cache, most recently asked first, and its mutex. Never destroyed: a background thread
// (the cut list's picture fetch) may still ask while the process exits.
struct Cache {
  std::mutex mutex;
  std::list<std::shared_ptr<Entry>> entries;  // protected by mutex
};

Cache& theCache() {
  static Cache* c = new Cache;
  return *c;
}

std::shared_ptr<Entry> entryFor(const std::string& key) {
  Cache& c = theCache();
  std::lock_guard lock(c.mutex);
  auto& cache = c.entries;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if ((*it)->key == key) {
      cache.splice(cache.begin(), cache, it);
      return cache.front();
    }
  }
  auto entry = std::make_shared<Entry>();
  entry->key = key;
  cache.push_front(entry);
  if (cache.size() > kCachedFiles) cache.pop_back();
  return entry;
}

double durationOf(const VideoTrack& track) {
  const Rational rate = track.rate;
  double duration = double(track.frameCount) * double(rate.den) / double(rate.num);
  // The smallest duration whose product with the rate still counts every frame.
  while (std::trunc(duration * rate.value()) < double(track.frameCount))
    duration = std::nextafter(duration, INFINITY);
  return duration;
}

bool isDropFrame(const std::string& timecode, Rational rate) {
  const bool ntsc = rate == Rational{30000, 1001} || rate == Rational{60000, 1001};
  const auto separator = timecode.find_last_of(":;.");
  return ntsc && separator != std::string::npos && timecode[separator] != ':';
}

std::shared_ptr<const VideoFacts> read(const std::filesystem::path& path, AVFormatContext* given) {
  ++factsReads;
  libav::InputPtr opened;
  AVFormatContext* input = given;
  if (!input) {
    opened = openInput(path);
    input = opened.get();
  }
  if (!input) return nullptr;
  std::optional<VideoTrack> track = probeVideoTrack(input, path);
  if (!track) return nullptr;
  auto facts = std::make_shared<VideoFacts>();
  facts->duration = durationOf(*track);
  if (const auto start = timecodeSeconds(track->timecode, track->rate)) {
    facts->startTime = *start;
    facts->dropFrame = isDropFrame(track->timecode, track->rate);
  } else {
    track->timecode.clear();  // not a timecode this layer can count
  }
  if (track->audioStreamIndex >= 0) {
    const AVCodecParameters* audio = input->streams[track->audioStreamIndex]->codecpar;
    facts->audioSampleRate = audio->sample_rate;
    facts->audioChannels = audio->ch_layout.nb_channels;
  }
  for (std::int64_t key : track->keyFrames)
    facts->keyFrameTimes.push_back(double(key) * double(track->rate.den) / double(track->rate.num));
  facts->track = std::move(*track);
  return facts;
}

}  // namespace

std::shared_ptr<const VideoFacts> videoFacts(const std::filesystem::path& path,
                                             AVFormatContext* input) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  Identity identity;
  identity.size = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  identity.modified = std::filesystem::last_write_time(path, ec);
  if (ec) return nullptr;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string key = (ec ? path : absolute).lexically_normal().string();

  std::shared_ptr<Entry> entry = entryFor(key);
  std::lock_guard lock(entry->mutex);
  if (!entry->known || !(entry->identity == identity)) {
    entry->facts = read(path, input);
    entry->identity = identity;
    entry->known = true;
  }
  return entry->facts;
}

std::uint64_t videoFactsReads() { return factsReads.load(); }

}  // namespace media
