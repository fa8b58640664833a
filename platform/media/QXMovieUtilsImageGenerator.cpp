#include "platform/media/QXMovieUtilsImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/Decoder.h"
#include "platform/media/FrameImage.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/VideoFacts.h"

namespace {

// Without a key frame index: a request this many frames ahead of a reader decodes
// forward; further, it seeks.
constexpr std::int64_t kDefaultForwardLimit = 250;
// With one: a reader seeks when a key frame lies more than this many frames past it
// before the wanted frame (a seek costs about as much as decoding a few frames).
constexpr std::int64_t kSeekCostInFrames = 4;
// Readers a single caller may hold on to before more are opened only for concurrency.
constexpr std::size_t kReadersWithoutConcurrency = 2;

struct Frame {
  std::int64_t index = -1;
  QXImage image;
  bool observed = true;  // false only for the frame read while probing the start
};

// A demuxer and decoder used by one thread at a time. It remembers where it stands:
// the last frame it handed on, and a frame it decoded beyond the last request.
struct Reader {
  std::unique_ptr<media::Decoder> decoder;
  std::optional<Frame> last;
  std::optional<Frame> ahead;
  bool atStart = true;  // nothing decoded since the file was opened: frame 0 comes next
  bool ended = false;   // every frame of the file was decoded
  std::int64_t target = 0;  // the frame being decoded towards (for the skip policy)
  bool observing = false;   // an observer wants every frame: skip nothing
  int errorsCounted = 0;    // the decoder's errors already added to the generator's count
  // Set while a reader is in use (guarded by Impl::mutex).
  bool busy = false;
  std::uint64_t lastUse = 0;
  std::thread::id lastThread;  // the thread it last served
};

}  // namespace

struct QXMovieUtilsImageGenerator::Impl {
  QXMovieUtilsImageGenerator& owner;
  const std::filesystem::path path;
  const Options options;
  // Read once in the constructor, constant afterwards.
  std::optional<media::VideoTrack> track;
  std::int64_t forwardLimit = kDefaultForwardLimit;

  std::mutex mutex;  // guards readers (the list and each reader's busy/lastUse), opening,
                     // useClock and observer
  std::condition_variable readerFreed;
  std::vector<std::unique_ptr<Reader>> readers;
  std::size_t opening = 0;  // readers being opened outside the lock
  std::uint64_t useClock = 0;
  std::shared_ptr<const FrameObserver> observer;

  Impl(QXMovieUtilsImageGenerator& o, std::filesystem::path p, Options opts)
      : owner(o), path(std::move(p)), options(opts) {}

  // ---- readers

  std::unique_ptr<Reader> openReader() {
    auto reader = std::make_unique<Reader>();
    if (!attachDecoder(*reader, media::openInput(path))) return nullptr;
    return reader;
  }

  // Gives r a decoder over the input (a newly opened file: r is at its start).
  bool attachDecoder(Reader& r, libav::InputPtr input) {
    const int stream = track->streamIndex;
    if (!input || unsigned(stream) >= input->nb_streams) return false;
    media::DecoderOptions decoderOptions;
    decoderOptions.threads = 1;  // requests run in parallel above the decoder
    decoderOptions.skipLoopFilter = options.skipLoopFilter;
    auto decoder = media::Decoder::open(std::move(input), {stream}, decoderOptions);
    if (!decoder) return false;
    Reader* reader = &r;
    decoder->setSkipPolicy([this, reader](const AVPacket& packet) {
      // Frames nobody will see need not be decoded, unless they are references. With a
      // variable rate a frame before the target may be the one it shows (the target has no
      // frame of its own): nothing is skipped.
      return !reader->observing && !track->variableRate && packet.pts != AV_NOPTS_VALUE &&
             media::frameIndexOf(packet.pts, *track) < reader->target;
    });
    r.decoder = std::move(decoder);
    r.errorsCounted = 0;
    resetPosition(r, true);
    return true;
  }

  // The frames a reader must decode to answer w without seeking; absent when it must seek.
  // observed: an observer keeps what it needs of every decoded frame (the analysis), so the
  // frames on the way are not wasted: the reader goes forward up to forwardLimit frames
  // even past a key frame. Seeking over them would make the analysis, which asks for a
  // cluster's last frame before the frames inside it, come back for them from the key frame
  // before.
  std::optional<std::int64_t> forwardCost(const Reader& r, std::int64_t w, bool observed) const {
    if (r.last && r.last->index == w) return 0;
    if (r.last && r.ahead && r.last->index <= w && w < r.ahead->index) return 0;
    if (r.ended) {
      if (r.last && r.last->index <= w) return 0;
      return std::nullopt;
    }
    std::int64_t position;
    if (r.ahead) position = r.ahead->index - 1;
    else if (r.last) position = r.last->index;
    else if (r.atStart) position = -1;
    else return std::nullopt;
    if (w < position) return std::nullopt;
    const std::vector<std::int64_t>& keys = track->keyFrames;
    if (keys.empty() || observed) {
      if (w - position > forwardLimit) return std::nullopt;
    } else {
      // Decoding from the last key frame at or before w is cheaper than from here.
      const auto after = std::upper_bound(keys.begin(), keys.end(), w);
      if (after != keys.begin() && *(after - 1) > position + kSeekCostInFrames) return std::nullopt;
    }
    return w - position;
  }

  // Takes a free reader for frame w: the closest of this thread's that can go forward (or
  // any that holds the frame), else a new one (while there are few, or when every reader is
  // busy, or when the free ones serve other threads), else the least recently used of this
  // thread's, else of any. Readers follow the thread that asks, so that each worker of a
  // multithread run keeps decoding its own part of the movie forward.
  Reader* acquire(std::int64_t w, std::shared_ptr<const FrameObserver>* observerOut) {
    std::unique_lock lock(mutex);
    const std::size_t maxReaders = std::size_t(std::max(1, options.maxReaders));
    const std::thread::id me = std::this_thread::get_id();
    for (;;) {
      Reader* best = nullptr;
      Reader* leastRecent = nullptr;
      std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
      for (auto& r : readers) {
        if (r->busy) continue;
        if (!leastRecent || r->lastUse < leastRecent->lastUse) leastRecent = r.get();
        // Another thread's reader goes on with that thread's frames; it is taken here only
        // when it holds this frame already.
        const bool mine = r->lastThread == me || r->lastThread == std::thread::id();
        if (auto cost = forwardCost(*r, w, observer != nullptr);
            cost && *cost < bestCost && (mine || *cost == 0)) {
          bestCost = *cost;
          best = r.get();
        }
      }
      Reader* chosen = best;
      const std::size_t count = readers.size() + opening;
      // A reader must seek. Seek one this thread used last: a reader another thread is
      // walking through its own stretch of the movie would lose its place, and that thread
      // would decode its frames again. Another thread's reader is taken only when no more
      // may be opened.
      Reader* own = nullptr;
      for (auto& r : readers) {
        if (!r->busy && r->lastThread == me && (!own || r->lastUse < own->lastUse)) own = r.get();
      }
      const bool othersOnly = leastRecent && !own;
      if (!chosen && count < maxReaders &&
          (!leastRecent || count < kReadersWithoutConcurrency || othersOnly)) {
        ++opening;
        lock.unlock();
        std::unique_ptr<Reader> fresh;
        try {
          fresh = openReader();
        } catch (...) {
          // Out of memory, say: the count must come down, or the threads waiting for a
          // reader would wait for one that is never opened.
          lock.lock();
          --opening;
          readerFreed.notify_all();
          throw;
        }
        lock.lock();
        --opening;
        if (!fresh) {
          readerFreed.notify_all();
          return nullptr;
        }
        readers.push_back(std::move(fresh));
        chosen = readers.back().get();
      }
      if (!chosen) chosen = own ? own : leastRecent;
      if (chosen) {
        chosen->busy = true;
        chosen->lastThread = me;
        chosen->observing = observer != nullptr;
        *observerOut = observer;
        return chosen;
      }
      readerFreed.wait(lock);
    }
  }

  void release(Reader* r) {
    {
      std::lock_guard lock(mutex);
      r->busy = false;
      r->lastUse = ++useClock;
    }
    readerFreed.notify_one();
  }

  // ---- decoding

  void observe(Frame& f, const FrameObserver* obs) {
    if (!f.observed && obs && *obs) (*obs)(f.index, f.image);
    f.observed = true;
  }

  // Adds the packets r's decoder rejected since the last call to the generator's count.
  void countErrors(Reader& r) {
    const int errors = r.decoder->decodeErrors();
    owner.decodeErrors_ += std::uint64_t(std::max(0, errors - r.errorsCounted));
    r.errorsCounted = errors;
  }

  // Decodes the next frame into r.ahead; false at the end of the file.
  bool decodeOne(Reader& r, AVFrame* frame, const FrameObserver* obs) {
    for (;;) {
      int stream = -1;
      const bool gotFrame = r.decoder->next(frame, &stream) == media::Decoder::Status::Frame;
      countErrors(r);
      if (!gotFrame) {
        r.ended = true;
        const std::int64_t last = r.ahead ? r.ahead->index : r.last ? r.last->index : -1;
        std::int64_t known = owner.lastFrameBeforeEnd_.load();
        while (last > known && !owner.lastFrameBeforeEnd_.compare_exchange_weak(known, last)) {
        }
        return false;
      }
      ++owner.framesDecoded_;
      const std::int64_t pts = frame->best_effort_timestamp;
      const std::int64_t previous = r.ahead ? r.ahead->index : r.last ? r.last->index : -1;
      std::int64_t index = pts != AV_NOPTS_VALUE ? media::frameIndexOf(pts, *track)
                           : r.atStart || previous >= 0 ? previous + 1
                                                        : -1;
      r.atStart = false;
      // Frames before the start or out of order (damaged streams) are passed over.
      if (index < 0 || index <= previous) {
        av_frame_unref(frame);
        continue;
      }
      Frame decoded{index, media::imageFromFrame(frame), false};
      av_frame_unref(frame);
      if (decoded.image.isNull()) continue;
      observe(decoded, obs);
      if (r.ahead) r.last = std::move(r.ahead);
      r.ahead = std::move(decoded);
      return true;
    }
  }

  // Moves r forward to frame w and gives the last frame at or before it.
  std::optional<QXImage> decodeForward(Reader& r, std::int64_t w, AVFrame* frame,
                                       const FrameObserver* obs) {
    r.target = w;
    for (;;) {
      if (r.last && r.last->index == w) return r.last->image;
      if (r.ahead) {
        observe(*r.ahead, obs);
        if (r.ahead->index <= w) {
          r.last = std::move(r.ahead);
          r.ahead.reset();
          continue;
        }
        if (r.last) return r.last->image;
        return std::nullopt;  // the first frame after a seek lies beyond w
      }
      if (r.ended) {
        if (r.last && r.last->index <= w) return r.last->image;
        return std::nullopt;
      }
      decodeOne(r, frame, obs);
    }
  }

  void resetPosition(Reader& r, bool atStart) {
    r.last.reset();
    r.ahead.reset();
    r.ended = false;
    r.atStart = atStart;
  }

  // Seeks r to the key frame before w. When the demuxer lands after w (key frames whose
  // decode time precedes their presentation, or containers that seek to any packet and
  // leave the decoder waiting for the next key frame), it goes back further in growing
  // steps, then to the start of the file, and at last reads the file anew.
  bool seekReader(Reader& r, std::int64_t w, AVFrame* frame, const FrameObserver* obs) {
    const std::int64_t step = std::max<std::int64_t>(track->keyFrameInterval, 16);
    r.target = w;
    auto landed = [&] { return decodeOne(r, frame, obs) && r.ahead->index <= w; };
    for (std::int64_t back = 0; w - back > 0; back = back ? 4 * back : step) {
      ++owner.seeks_;
      const bool moved = r.decoder->seek(track->streamIndex, media::ptsOfFrame(w - back, *track));
      resetPosition(r, false);
      if (!moved) break;
      if (landed()) return true;
    }
    ++owner.seeks_;
    if (r.decoder->rewind()) {
      resetPosition(r, true);
      if (landed()) return true;
    }
    ++owner.seeks_;
    if (attachDecoder(r, media::openInput(path)) && landed()) return true;
    // Left in an unknown place: the next request seeks again.
    resetPosition(r, false);
    r.ended = true;
    return false;
  }

  std::optional<QXImage> serve(Reader& r, std::int64_t w, const FrameObserver* obs) {
    libav::FramePtr frame = libav::makeFrame();
    if (!frame) return std::nullopt;
    if (!forwardCost(r, w, obs && *obs) && !seekReader(r, w, frame.get(), obs)) return std::nullopt;
    return decodeForward(r, w, frame.get(), obs);
  }

  // ---- construction

  void probe() {
    libav::InputPtr input = media::openInput(path);
    if (!input) return;
    const auto facts = media::videoFacts(path, input.get());
    if (!facts) return;
    track = facts->track;
    if (track->keyFrameInterval > 0)
      forwardLimit = std::clamp<std::int64_t>(2 * std::int64_t(track->keyFrameInterval), 4,
                                              kDefaultForwardLimit);
    auto reader = std::make_unique<Reader>();
    if (!attachDecoder(*reader, std::move(input))) {
      track.reset();
      return;
    }
    // Media time 0 is the first frame's presentation time: read it from the first frame.
    libav::FramePtr scratch = libav::makeFrame();
    int stream = -1;
    const bool gotFrame =
        scratch && reader->decoder->next(scratch.get(), &stream) == media::Decoder::Status::Frame;
    countErrors(*reader);
    if (!gotFrame) {
      track.reset();
      return;
    }
    ++owner.framesDecoded_;
    if (scratch->best_effort_timestamp != AV_NOPTS_VALUE)
      track->startPts = scratch->best_effort_timestamp;
    Frame first{0, media::imageFromFrame(scratch.get()), false};
    if (first.image.isNull()) {
      track.reset();
      return;
    }
    reader->atStart = false;
    reader->ahead = std::move(first);
    readers.push_back(std::move(reader));
  }
};

QXMovieUtilsImageGenerator::QXMovieUtilsImageGenerator(const AVAsset& asset,
                                                       std::optional<double> videoStartTime)
    : QXMovieUtilsImageGenerator(asset, videoStartTime, Options{}) {}

QXMovieUtilsImageGenerator::QXMovieUtilsImageGenerator(const AVAsset& asset,
                                                       std::optional<double> videoStartTime,
                                                       Options options)
    : impl_(std::make_unique<Impl>(*this, asset.url, options)), videoStartTime_(videoStartTime) {
  impl_->probe();
}

QXMovieUtilsImageGenerator::~QXMovieUtilsImageGenerator() = default;

bool QXMovieUtilsImageGenerator::isValid() const { return impl_->track.has_value(); }

Rational QXMovieUtilsImageGenerator::frameRate() const {
  return impl_->track ? impl_->track->rate : Rational{};
}

std::int64_t QXMovieUtilsImageGenerator::frameCount() const {
  return impl_->track ? impl_->track->frameCount : 0;
}

std::vector<std::int64_t> QXMovieUtilsImageGenerator::keyFrames() const {
  return impl_->track ? impl_->track->keyFrames : std::vector<std::int64_t>{};
}

void QXMovieUtilsImageGenerator::closeIdleReaders() {
  std::vector<std::unique_ptr<Reader>> closing;
  {
    std::lock_guard lock(impl_->mutex);
    auto& readers = impl_->readers;
    for (auto it = readers.begin(); it != readers.end();) {
      if ((*it)->busy) {
        ++it;
        continue;
      }
      closing.push_back(std::move(*it));
      it = readers.erase(it);
    }
  }
  // The decoders close outside the lock.
}

void QXMovieUtilsImageGenerator::setFrameObserver(FrameObserver observer) {
  std::lock_guard lock(impl_->mutex);
  impl_->observer =
      observer ? std::make_shared<const FrameObserver>(std::move(observer)) : nullptr;
}

std::optional<QXImage> QXMovieUtilsImageGenerator::image(double time) {
  ++imageRequests_;
  if (!impl_->track || !std::isfinite(time)) return std::nullopt;
  // A time computed as f / fps may fall a hair before frame f: allow 1/100 frame.
  const double position = std::floor(time * impl_->track->rate.value() + 0.01);
  if (position < 0 || position >= double(impl_->track->frameCount)) return std::nullopt;
  const auto w = std::int64_t(position);
  std::shared_ptr<const FrameObserver> observer;
  Reader* reader = impl_->acquire(w, &observer);
  if (!reader) return std::nullopt;
  // Handed back even when the observer throws.
  struct Release {
    Impl& impl;
    Reader* reader;
    ~Release() { impl.release(reader); }
  } release{*impl_, reader};
  return impl_->serve(*reader, w, observer.get());
}
