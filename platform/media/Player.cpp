#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/media/Decoder.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/PlayerAudio.h"
#include "platform/media/VideoFacts.h"

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

// Decoded frames waiting to be shown: a few frame periods of slack for a slow moment.
constexpr std::size_t kQueueFrames = 6;
// Frames of the current decoding run the decode thread keeps (shown and queued ones):
// steps and seeks that land among them need no decoding at all.
constexpr std::size_t kRecentFrames = 12;
// With a key frame index: decode forward unless a key frame lies more than this many
// frames past the decoder's position before the target (a seek costs a few frames).
constexpr std::int64_t kSeekCostInFrames = 4;
// Without one: decode forward up to this many frames, seek beyond.
constexpr std::int64_t kForwardLimit = 100;
// The audio clock runs on from the device's last read for at most this long: a device
// that stops reading stops the clock.
constexpr double kMaxAudioExtrapolation = 0.25;
// While a seek decodes forward, the frame reached is shown this often.
constexpr auto kPreviewEvery = std::chrono::milliseconds(150);
// Longest sleep of the presentation thread: it rechecks a clock that may be the audio's.
constexpr auto kMaxPresenterWait = std::chrono::milliseconds(20);

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A frame as the decode thread keeps it.
struct Decoded {
  std::int64_t index = 0;
  double time = 0;
  std::shared_ptr<const AVFrame> frame;
};

}  // namespace

struct Player::Impl {
  // ---- Constant after open.
  std::filesystem::path url;
  VideoTrack track;  // startPts becomes the first frame's once it is decoded (video thread)
  double duration = 0;
  double frameSeconds = 0;
  std::int64_t lastIndex = 0;
  std::optional<PlayerAudioFormat> audioFormat;
  std::unique_ptr<PlayerAudio> audio;

  // ---- Owned by the video thread.
  std::unique_ptr<Decoder> decoder;
  libav::FramePtr scratch;
  std::deque<Decoded> recent;                // contiguous decoded frames, ascending
  std::optional<std::int64_t> decodedUpTo;   // last index out of the decoder; absent after a seek
  bool atStart = true;                       // the decoder is at the start of the file
  bool runEnded = false;                     // the decoder gave its last frame
  bool startKnown = false;
  std::int64_t skipBelow = -1;               // frames before it need not be decoded
  std::int64_t published = -1;               // last index queued in this generation

  // ---- Shared between threads.
  mutable std::mutex mutex;
  // --- The following fields are protected by mutex.
  std::condition_variable videoWake;      // the video thread waits for work
  std::condition_variable presenterWake;  // the presentation thread waits for a change
  bool stop = false;
  std::uint64_t generation = 0;             // bumped by every seek and step
  std::optional<std::int64_t> pendingTarget;  // frame index the video thread must go to
  bool exactArrived = false;                // the exact frame of this generation is queued
  bool generationEnded = false;             // no frame after the queued ones
  double lastFrameTime = 0;                 // of the last frame, once generationEnded
  std::deque<std::shared_ptr<const PlayerFrame>> queue;  // this generation's, ascending
  std::shared_ptr<const PlayerFrame> current;            // the frame handed out last
  std::uint64_t dropped = 0, shown = 0;
  bool playing = false;
  bool atEnd = false;               // paused by the end of the movie
  double position = 0;              // paused: the position; playing: where the clock started
  std::int64_t positionIndex = 0;   // paused: the frame to show
  Clock::time_point anchor;         // wall clock: when the clock stood at position
  bool audioAttached = false;
  std::int64_t audioNext = 0;       // media sample readAudio hands out next
  double audioHeard = 0;            // media time being heard at audioAt
  Clock::time_point audioAt;
  std::optional<MediaTime> lastSeek;
  bool notifyPending = false;       // the listener must be called
  std::uint64_t notifiedGeneration = 0;
  std::int64_t notifiedIndex = -1;  // last due frame the listener was called for
  // --- end of the fields protected by mutex.
  std::atomic<std::uint64_t> liveGeneration{0};  // generation, for the decode loop's checks
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> demuxerSeeks{0};

  std::mutex listenerMutex;
  std::shared_ptr<const std::function<void()>> listener;  // protected by listenerMutex

  std::thread videoThread, presenterThread;

  // ---- Clock (under mutex).

  bool audioLeads() const { return audioAttached && audio != nullptr; }
  bool clockRuns() const { return playing && exactArrived; }

  double clockAt(Clock::time_point now) const {
    if (!clockRuns()) return position;
    if (audioLeads()) {
      const double heard =
          audioHeard + std::min(secondsBetween(audioAt, now), kMaxAudioExtrapolation);
      return std::min(heard, double(audioNext) / audio->sampleRate());
    }
    return position + secondsBetween(anchor, now);
  }

  // The frame whose period holds seconds; slack (seconds) lets a time a little before a
  // frame's own time count as that frame (a frame time rounded to a coarser grid).
  std::int64_t indexAtSeconds(double seconds, double slack = 0) const {
    const double f = std::floor((seconds + slack) * track.rate.value() + 0.01);
    return std::clamp<std::int64_t>(std::int64_t(f), 0, lastIndex);
  }

  double secondsOfIndex(std::int64_t index) const {
    return double(index) * double(track.rate.den) / double(track.rate.num);
  }

  // Starts the clock (and the sound) at position.
  void startClock(Clock::time_point now) {
    anchor = now;
    if (audioLeads()) {
      audioNext = std::llround(position * audio->sampleRate());
      audioHeard = position;
      audioAt = now;
      audio->restart(audioNext);
    }
  }

  void seekLocked(std::int64_t index, double seconds) {
    ++generation;
    liveGeneration = generation;
    pendingTarget = index;
    position = seconds;
    positionIndex = index;
    exactArrived = false;
    generationEnded = false;
    atEnd = false;
    queue.clear();
    startClock(Clock::now());
    videoWake.notify_all();
    presenterWake.notify_all();
  }

  bool isDue(const PlayerFrame& f, double clock) const {
    if (!clockRuns()) return f.index <= positionIndex;
    return f.time <= clock + 1e-4;
  }

  // Makes the newest due frame current; frames passed over while playing are dropped.
  void advanceLocked(double clock) {
    std::shared_ptr<const PlayerFrame> picked;
    while (!queue.empty() && isDue(*queue.front(), clock)) {
      if (picked && picked->exact) ++dropped;
      picked = queue.front();
      queue.pop_front();
    }
    if (!picked) return;
    if (picked != current) ++shown;
    current = std::move(picked);
    videoWake.notify_all();  // room in the queue
  }

  // While playing: pauses on the last frame once its period has passed.
  void settleEndLocked(Clock::time_point now) {
    if (!clockRuns() || !generationEnded) return;
    const double clock = clockAt(now);
    advanceLocked(clock);
    if (!queue.empty() || clock < lastFrameTime + frameSeconds) return;
    playing = false;
    atEnd = true;
    position = lastFrameTime;
    positionIndex = current ? current->index : indexAtSeconds(position);
    notifyPending = true;
    presenterWake.notify_all();
  }

  // ---- Video thread.

  void setOrigin() {
    if (!audio) return;
    const std::int64_t start = track.startPts == AV_NOPTS_VALUE ? 0 : track.startPts;
    audio->setOrigin(double(start) * av_q2d(track.timeBase));
  }

  bool abandoned(std::uint64_t gen) const {
    return stopping.load() || liveGeneration.load() != gen;
  }

  // The next frame out of the decoder, kept in recent; absent at the end.
  std::optional<Decoded> decodeOne() {
    for (;;) {
      int stream = -1;
      if (decoder->next(scratch.get(), &stream) != Decoder::Status::Frame) {
        runEnded = true;
        return std::nullopt;
      }
      const std::int64_t pts = scratch->best_effort_timestamp;
      if (!startKnown) {
        // Media time 0 is the first frame's presentation time.
        if (pts != AV_NOPTS_VALUE) track.startPts = pts;
        startKnown = true;
        setOrigin();
      }
      std::int64_t index;
      if (pts != AV_NOPTS_VALUE) index = frameIndexOf(pts, track);
      else if (decodedUpTo) index = *decodedUpTo + 1;
      else index = atStart ? 0 : -1;
      atStart = false;
      // Frames before the start, or out of order in a damaged stream, are passed over.
      if (index < 0 || (decodedUpTo && index <= *decodedUpTo)) {
        av_frame_unref(scratch.get());
        continue;
      }
      Decoded d;
      d.index = index;
      d.time = pts != AV_NOPTS_VALUE
                   ? double(pts - track.startPts) * av_q2d(track.timeBase)
                   : secondsOfIndex(index);
      d.frame = libav::shareFrame(scratch.get());
      av_frame_unref(scratch.get());
      if (!d.frame) continue;
      decodedUpTo = index;
      recent.push_back(d);
      while (recent.size() > kRecentFrames) recent.pop_front();
      return d;
    }
  }

  std::shared_ptr<const PlayerFrame> makeFrame(const Decoded& d, std::uint64_t gen, bool exact) {
    auto f = std::make_shared<PlayerFrame>();
    f->time = d.time;
    f->index = d.index;
    f->generation = gen;
    f->exact = exact;
    f->frame = d.frame;
    return f;
  }

  void publishPreview(const Decoded& d, std::uint64_t gen) {
    std::lock_guard lock(mutex);
    if (gen != generation || exactArrived) return;
    queue.clear();
    queue.push_back(makeFrame(d, gen, false));
    notifyPending = true;
    presenterWake.notify_all();
  }

  void publishExact(const Decoded& d, std::uint64_t gen) {
    skipBelow = -1;
    published = d.index;
    std::lock_guard lock(mutex);
    if (gen != generation) return;
    queue.clear();
    queue.push_back(makeFrame(d, gen, true));
    exactArrived = true;
    if (playing) startClock(Clock::now());  // the clock waited for this frame
    notifyPending = true;
    presenterWake.notify_all();
  }

  void endGeneration(std::uint64_t gen) {
    std::lock_guard lock(mutex);
    if (gen != generation) return;
    generationEnded = true;
    lastFrameTime = recent.empty() ? 0 : recent.back().time;
    presenterWake.notify_all();
  }

  // Decodes forward to frame w (first: a frame already decoded after a seek, shown as a
  // preview when it is not w itself) and publishes the last frame at or before w.
  void decodeTo(std::int64_t w, std::uint64_t gen, std::optional<Decoded> first) {
    skipBelow = w;
    std::optional<Decoded> candidate;
    if (!first && !recent.empty() && recent.back().index <= w) candidate = recent.back();
    // A picture on the way: the key frame after a seek, then one every kPreviewEvery
    // while a long stretch is decoded.
    bool preview = first.has_value();
    Clock::time_point lastPicture = Clock::now();
    for (;;) {
      if (abandoned(gen)) {
        recent.clear();  // may have gaps where frames were skipped
        return;
      }
      std::optional<Decoded> d = first ? std::move(first) : decodeOne();
      first.reset();
      if (!d) {
        if (candidate) {
          while (!recent.empty() && recent.front().index < candidate->index) recent.pop_front();
          publishExact(*candidate, gen);
        }
        endGeneration(gen);
        return;
      }
      if (d->index < w) {
        if (preview || Clock::now() - lastPicture >= kPreviewEvery) {
          publishPreview(*d, gen);
          lastPicture = Clock::now();
        }
        preview = false;
        candidate = std::move(d);
        continue;
      }
      const Decoded& exact = d->index == w || !candidate ? *d : *candidate;
      // From the exact frame on the run is contiguous; before it, skipped frames left gaps.
      while (!recent.empty() && recent.front().index < exact.index) recent.pop_front();
      publishExact(exact, gen);
      return;
    }
  }

  bool forwardIsCheap(std::int64_t w) const {
    if (runEnded) return false;
    std::int64_t position;
    if (decodedUpTo) position = *decodedUpTo;
    else if (atStart) position = -1;
    else return false;
    if (w <= position) return false;
    const std::vector<std::int64_t>& keys = track.keyFrames;
    if (keys.empty()) return w - position <= kForwardLimit;
    const auto after = std::upper_bound(keys.begin(), keys.end(), w);
    return after == keys.begin() || *(after - 1) <= position + kSeekCostInFrames;
  }

  void afterReposition(bool start) {
    recent.clear();
    decodedUpTo.reset();
    atStart = start;
    runEnded = false;
  }

  // Seeks the demuxer to the key frame before w. When it lands after w (key frames whose
  // decode time precedes their presentation, or containers that seek to any packet), it
  // goes back further in growing steps, then to the start.
  void seekTo(std::int64_t w, std::uint64_t gen) {
    const std::int64_t step = std::max<std::int64_t>(track.keyFrameInterval, 16);
    skipBelow = w;
    for (std::int64_t back = 0; w - back > 0; back = back ? 4 * back : step) {
      if (abandoned(gen)) return;
      ++demuxerSeeks;
      const bool moved = decoder->seek(track.streamIndex, ptsOfFrame(w - back, track));
      afterReposition(false);
      if (!moved) break;
      std::optional<Decoded> d = decodeOne();
      if (d && d->index <= w) return decodeTo(w, gen, std::move(d));
    }
    if (abandoned(gen)) return;
    ++demuxerSeeks;
    if (decoder->rewind()) {
      afterReposition(true);
      std::optional<Decoded> d = decodeOne();
      if (d && d->index <= w) return decodeTo(w, gen, std::move(d));
    }
    // Some demuxers cannot seek back to the very first packet: read the file anew.
    if (abandoned(gen)) return;
    ++demuxerSeeks;
    if (openDecoder(openInput(url))) {
      afterReposition(true);
      std::optional<Decoded> d = decodeOne();
      if (d && d->index <= w) return decodeTo(w, gen, std::move(d));
    }
    afterReposition(false);
    endGeneration(gen);  // nothing to show: leave the clock where it is
  }

  bool openDecoder(libav::InputPtr input) {
    if (!input || unsigned(track.streamIndex) >= input->nb_streams) return false;
    DecoderOptions options;
    options.threads = 2;  // frame threading: about twice the speed when seeking and playing
    auto opened = Decoder::open(std::move(input), {track.streamIndex}, options);
    if (!opened) return false;
    opened->setSkipPolicy([this](const AVPacket& packet) {
      // With a variable rate the frame before a target may be the one it shows (the target
      // has no frame of its own): nothing is skipped.
      return skipBelow >= 0 && !track.variableRate && packet.pts != AV_NOPTS_VALUE &&
             frameIndexOf(packet.pts, track) < skipBelow;
    });
    decoder = std::move(opened);
    return true;
  }

  void serveTarget(std::int64_t w, std::uint64_t gen) {
    // A frame the decoder still holds.
    if (!recent.empty() && recent.front().index <= w && (w <= recent.back().index || runEnded)) {
      auto at = std::upper_bound(recent.begin(), recent.end(), w,
                                 [](std::int64_t v, const Decoded& d) { return v < d.index; });
      const Decoded exact = *(at - 1);
      publishExact(exact, gen);
      return;
    }
    if (forwardIsCheap(w)) return decodeTo(w, gen, std::nullopt);
    seekTo(w, gen);
  }

  // Queues the frame after the last published one.
  void fillOne(std::uint64_t gen) {
    std::optional<Decoded> next;
    for (const Decoded& d : recent)
      if (d.index > published) {
        next = d;
        break;
      }
    if (!next && !runEnded) next = decodeOne();
    if (!next) {
      endGeneration(gen);
      return;
    }
    published = next->index;
    std::lock_guard lock(mutex);
    if (gen != generation) return;
    queue.push_back(makeFrame(*next, gen, true));
    presenterWake.notify_all();
  }

  void runVideo() {
    // The first frame sets media time 0 before anything seeks.
    if (!decodeOne()) afterReposition(false);
    for (;;) {
      std::int64_t target = -1;
      std::uint64_t gen = 0;
      {
        std::unique_lock lock(mutex);
        videoWake.wait(lock, [&] {
          return stop || pendingTarget ||
                 (exactArrived && !generationEnded && queue.size() < kQueueFrames);
        });
        if (stop) return;
        gen = generation;
        if (pendingTarget) {
          target = *pendingTarget;
          pendingTarget.reset();
        }
      }
      if (target >= 0) serveTarget(target, gen);
      else fillOne(gen);
    }
  }

  // ---- Presentation thread: calls the listener when a frame is due.

  void callListener() {
    std::shared_ptr<const std::function<void()>> l;
    {
      std::lock_guard lock(listenerMutex);
      l = listener;
    }
    if (l && *l) (*l)();
  }

  void runPresenter() {
    std::unique_lock lock(mutex);
    while (!stop) {
      if (notifyPending) {
        notifyPending = false;
        lock.unlock();
        callListener();
        lock.lock();
        continue;
      }
      if (!clockRuns()) {
        presenterWake.wait(lock);
        continue;
      }
      const Clock::time_point now = Clock::now();
      settleEndLocked(now);
      if (!clockRuns()) continue;
      const double clock = clockAt(now);
      // A full queue whose front is due: nobody takes the frames (no UI, or one too busy
      // to paint). They are passed over so that decoding, and the clock's end, go on.
      if (queue.size() >= kQueueFrames) advanceLocked(clock);
      // The newest due frame not yet announced, and the time of the next one.
      std::shared_ptr<const PlayerFrame> due = current;  // (when the queue was passed over)
      double nextTime = -1;
      for (const auto& f : queue) {
        if (isDue(*f, clock)) {
          due = f;
        } else {
          nextTime = f->time;
          break;
        }
      }
      if (due && (due->generation != notifiedGeneration || due->index > notifiedIndex)) {
        notifiedGeneration = due->generation;
        notifiedIndex = due->index;
        notifyPending = true;
        continue;
      }
      double wait;
      if (nextTime >= 0) wait = nextTime - clock;
      else if (generationEnded) wait = lastFrameTime + frameSeconds - clock;
      else {
        presenterWake.wait(lock);  // woken by the next frame queued
        continue;
      }
      const auto delay = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(std::max(wait, 0.0005)));
      presenterWake.wait_for(lock, std::min<Clock::duration>(delay, kMaxPresenterWait));
    }
  }

  void shutdown() {
    stopping = true;
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    videoWake.notify_all();
    presenterWake.notify_all();
    if (videoThread.joinable()) videoThread.join();
    if (presenterThread.joinable()) presenterThread.join();
    audio.reset();
  }
};

std::unique_ptr<Player> Player::open(const std::filesystem::path& url) {
  libav::InputPtr input = openInput(url);
  if (!input) return nullptr;
  const std::shared_ptr<const VideoFacts> facts = videoFacts(url, input.get());
  if (!facts || facts->track.frameCount <= 0 || facts->track.rate.num <= 0) return nullptr;
  const VideoTrack* track = &facts->track;

  auto impl = std::make_unique<Impl>();
  impl->url = url;
  impl->track = *track;
  impl->duration = facts->duration;
  impl->frameSeconds = double(track->rate.den) / double(track->rate.num);
  impl->lastIndex = track->frameCount - 1;

  if (track->audioStreamIndex >= 0 && facts->audioSampleRate > 0) {
    const int channels = std::clamp(facts->audioChannels, 1, 2);
    impl->audioFormat = PlayerAudioFormat{facts->audioSampleRate, channels};
    impl->audio = std::make_unique<PlayerAudio>(url, track->audioStreamIndex,
                                                facts->audioSampleRate, channels);
  }

  impl->scratch = libav::makeFrame();
  if (!impl->scratch || !impl->openDecoder(std::move(input))) return nullptr;
  Impl* raw = impl.get();

  // Opens paused on the first frame.
  impl->seekLocked(0, 0);
  impl->videoThread = std::thread([raw] { raw->runVideo(); });
  impl->presenterThread = std::thread([raw] { raw->runPresenter(); });
  return std::unique_ptr<Player>(new Player(std::move(impl)));
}

Player::Player(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Player::~Player() { impl_->shutdown(); }

const std::filesystem::path& Player::url() const { return impl_->url; }
double Player::duration() const { return impl_->duration; }
double Player::frameRate() const { return impl_->track.rate.value(); }
int Player::width() const { return impl_->track.width; }
int Player::height() const { return impl_->track.height; }
int Player::rotation() const { return impl_->track.rotation; }

double Player::rate() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->playing ? 1 : 0;
}

void Player::setRate(double rate) {
  Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  const bool play = rate > 0;
  if (play == p.playing) return;
  const Clock::time_point now = Clock::now();
  if (play) {
    if (p.atEnd) {
      p.lastSeek = MediaTime{0, 600};
      p.seekLocked(0, 0);
    }
    p.playing = true;
    p.startClock(now);
  } else {
    const double clock = std::min(p.clockAt(now), p.duration);
    p.advanceLocked(clock);
    const bool settled = p.exactArrived;
    p.playing = false;
    if (settled) {
      p.position = clock;
      p.positionIndex = p.current && p.current->generation == p.generation
                            ? p.current->index
                            : p.indexAtSeconds(clock);
    }
  }
  p.presenterWake.notify_all();
}

double Player::currentTime() const {
  const Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  const double t = p.clockAt(Clock::now());
  if (p.clockRuns() && p.generationEnded) return std::min(t, p.lastFrameTime + p.frameSeconds);
  return std::clamp(t, 0.0, p.duration);
}

void Player::seek(double seconds) {
  if (!std::isfinite(seconds)) return;
  seconds = std::clamp(seconds, 0.0, impl_->duration);
  seek(MediaTime{std::llround(seconds * 600), 600});
}

void Player::seek(MediaTime time) {
  if (time.timescale <= 0) return;
  Impl& p = *impl_;
  const double seconds = std::clamp(time.seconds(), 0.0, p.duration);
  std::lock_guard lock(p.mutex);
  p.lastSeek = time;
  // Half a tick of the grid: frame 72 at 29.97 (2.4024 s) is 1441/600 s (2.40167 s).
  p.seekLocked(p.indexAtSeconds(seconds, 0.5 / double(time.timescale)), seconds);
}

void Player::seekFrame(std::int64_t index) {
  Impl& p = *impl_;
  index = std::clamp<std::int64_t>(index, 0, p.lastIndex);
  const double seconds = p.secondsOfIndex(index);
  std::lock_guard lock(p.mutex);
  p.lastSeek = MediaTime{std::llround(seconds * 600), 600};
  p.seekLocked(index, seconds);
}

std::int64_t Player::currentFrame() const {
  const Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  if (!p.clockRuns()) return p.positionIndex;
  if (p.current && p.current->generation == p.generation && p.current->exact)
    return p.current->index;
  return p.indexAtSeconds(p.clockAt(Clock::now()));
}

std::int64_t Player::lastFrame() const { return impl_->lastIndex; }

double Player::frameTime(std::int64_t index) const { return impl_->secondsOfIndex(index); }

std::optional<MediaTime> Player::lastSeek() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastSeek;
}

void Player::stepFrames(int count) {
  Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  p.playing = false;
  // From the frame shown (the one handed out last), or from the target of a seek still under way.
  const bool shownIsCurrent = p.exactArrived && p.current &&
                              p.current->generation == p.generation && p.current->exact;
  const std::int64_t base = shownIsCurrent ? p.current->index : p.positionIndex;
  const std::int64_t target = std::clamp<std::int64_t>(base + count, 0, p.lastIndex);
  if (target == base) return;
  p.seekLocked(target, p.secondsOfIndex(target));
}

std::shared_ptr<const PlayerFrame> Player::frameToShow() {
  Impl& p = *impl_;
  std::lock_guard lock(p.mutex);
  const Clock::time_point now = Clock::now();
  p.settleEndLocked(now);
  p.advanceLocked(p.clockAt(now));
  return p.current;
}

std::uint64_t Player::droppedFrames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

std::uint64_t Player::shownFrames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shown;
}

std::uint64_t Player::generation() const { return impl_->liveGeneration.load(); }

std::uint64_t Player::demuxerSeeks() const { return impl_->demuxerSeeks.load(); }

void Player::setFrameListener(std::function<void()> listener) {
  std::lock_guard lock(impl_->listenerMutex);
  impl_->listener =
      listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
}

std::optional<PlayerAudioFormat> Player::audioFormat() const { return impl_->audioFormat; }

void Player::setAudioOutputAttached(bool attached) {
  Impl& p = *impl_;
  if (!p.audio) return;
  std::lock_guard lock(p.mutex);
  if (attached == p.audioAttached) return;
  const Clock::time_point now = Clock::now();
  // The clock hands over at the time it shows now.
  const double clock = p.clockAt(now);
  p.audioAttached = attached;
  p.audio->setActive(attached);
  if (p.clockRuns()) p.position = clock;
  if (attached) {
    p.audioNext = std::llround(clock * p.audio->sampleRate());
    p.audio->restart(p.audioNext);
  }
  p.startClock(now);
}

std::size_t Player::readAudio(std::uint8_t* out, std::size_t bytes, double latencySeconds) {
  Impl& p = *impl_;
  if (!p.audio || !out) return 0;
  const std::size_t frameBytes = p.audio->bytesPerFrame();
  const std::size_t frames = bytes / frameBytes;
  if (frames == 0) return 0;
  std::unique_lock lock(p.mutex);
  if (!p.audioAttached || !p.clockRuns()) {
    std::memset(out, 0, frames * frameBytes);
    return frames * frameBytes;
  }
  const std::int64_t from = p.audioNext;
  const std::uint64_t gen = p.generation;
  lock.unlock();
  const bool ready = p.audio->read(from, frames, out);
  lock.lock();
  // A seek meanwhile restarted the sound: what was read belongs to the old position.
  if (gen != p.generation || from != p.audioNext || !p.clockRuns()) {
    std::memset(out, 0, frames * frameBytes);
    return frames * frameBytes;
  }
  const Clock::time_point now = Clock::now();
  const double rate = p.audio->sampleRate();
  if (ready) {
    p.audioHeard = std::max(0.0, double(from) / rate - std::max(0.0, latencySeconds));
    p.audioAt = now;
    p.audioNext = from + std::int64_t(frames);
  }
  // While the decoder has not reached the position the clock holds (silence is heard).
  return frames * frameBytes;
}

}  // namespace media
