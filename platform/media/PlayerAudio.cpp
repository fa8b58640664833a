#include "platform/media/PlayerAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/Decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media {
namespace {

// How far the decoder runs ahead of the reader: enough to cover the device's own buffer
// and a slow moment of the machine.
constexpr double kAheadSeconds = 1.0;

}  // namespace

struct PlayerAudio::Decoding {
  std::unique_ptr<Decoder> decoder;
  libav::SwrPtr swr;
  libav::FramePtr frame;
  AVRational timeBase{0, 1};
  std::int64_t next = 0;  // media sample after the last one decoded (for frames without pts)

  bool open(const std::filesystem::path& path, int stream, int channels) {
    libav::InputPtr input = openInput(path);
    if (!input || stream < 0 || unsigned(stream) >= input->nb_streams) return false;
    timeBase = input->streams[stream]->time_base;
    decoder = Decoder::open(std::move(input), {stream});
    frame = libav::makeFrame();
    if (!decoder || !frame) return false;
    const AVCodecContext* codec = decoder->codec(stream);
    AVChannelLayout in{};
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in, std::max(1, codec->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in, &codec->ch_layout) < 0)
      return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels);
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, codec->sample_rate, &in,
                                         codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    swr.reset(raw);
    return made >= 0 && swr_init(swr.get()) >= 0;
  }
};

PlayerAudio::PlayerAudio(std::filesystem::path path, int stream, int sampleRate, int channels)
    : path_(std::move(path)), stream_(stream), sampleRate_(sampleRate), channels_(channels) {
  thread_ = std::thread([this] { run(); });
}

PlayerAudio::~PlayerAudio() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PlayerAudio::setOrigin(double seconds) {
  {
    std::lock_guard lock(mutex_);
    origin_ = seconds;
    originKnown_ = true;
  }
  wake_.notify_all();
}

void PlayerAudio::restart(std::int64_t from) {
  {
    std::lock_guard lock(mutex_);
    ++restarts_;
    restartFrom_ = std::max<std::int64_t>(0, from);
    queue_.clear();
    ended_ = false;
  }
  wake_.notify_all();
}

void PlayerAudio::setActive(bool active) {
  {
    std::lock_guard lock(mutex_);
    active_ = active;
    if (!active) queue_.clear();
  }
  wake_.notify_all();
}

std::int64_t PlayerAudio::queuedFrames() const {
  std::int64_t n = 0;
  for (const Chunk& c : queue_) n += c.frames();
  return n;
}

bool PlayerAudio::read(std::int64_t from, std::size_t count, std::uint8_t* out) {
  const std::size_t frameBytes = bytesPerFrame();
  std::memset(out, 0, count * frameBytes);
  bool ready = true;
  {
    std::lock_guard lock(mutex_);
    while (!queue_.empty() && queue_.front().end() <= from) queue_.pop_front();
    if (queue_.empty()) {
      // Nothing queued at from: either the track has no more to give, or its decoder is
      // behind and the caller waits for it.
      ready = ended_ || failed_ || !active_;
    } else {
      std::int64_t pos = from;
      const std::int64_t last = from + std::int64_t(count);
      while (pos < last && !queue_.empty()) {
        Chunk& c = queue_.front();
        if (c.end() <= pos) {
          queue_.pop_front();
          continue;
        }
        if (c.start > pos) {
          pos = std::min(last, c.start);  // a gap in the track: silence
          continue;
        }
        const std::int64_t n = std::min(last, c.end()) - pos;
        std::memcpy(out + std::size_t(pos - from) * frameBytes,
                    c.samples.data() + std::size_t(pos - c.start) * std::size_t(channels_),
                    std::size_t(n) * frameBytes);
        pos += n;
      }
    }
  }
  wake_.notify_all();
  return ready;
}

void PlayerAudio::run() {
  Decoding d;
  bool opened = false;
  std::uint64_t seen = 0;
  std::int64_t trimBefore = 0;
  const std::int64_t ahead = std::int64_t(kAheadSeconds * sampleRate_);
  for (;;) {
    bool seekNow = false;
    double origin = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return stop_ || (active_ && originKnown_ && !failed_ &&
                         (restarts_ != seen || (!ended_ && queuedFrames() < ahead)));
      });
      if (stop_) return;
      if (restarts_ != seen) {
        seen = restarts_;
        trimBefore = restartFrom_;
        seekNow = true;
      }
      origin = origin_;
    }
    if (!opened) {
      opened = d.open(path_, stream_, channels_);
      if (!opened) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        continue;
      }
    }
    if (seekNow) {
      const double seconds = double(trimBefore) / sampleRate_ + origin;
      const auto ts = std::int64_t(std::floor(seconds / av_q2d(d.timeBase)));
      if (!d.decoder->seek(stream_, ts)) d.decoder->rewind();
      d.next = trimBefore;
    }

    Chunk chunk;
    chunk.channels = channels_;
    int stream = -1;
    const bool got = d.decoder->next(d.frame.get(), &stream) == Decoder::Status::Frame;
    if (got) {
      AVFrame* f = d.frame.get();
      const std::int64_t pts = f->best_effort_timestamp;
      chunk.start = pts != AV_NOPTS_VALUE
                        ? std::llround((double(pts) * av_q2d(d.timeBase) - origin) * sampleRate_)
                        : d.next;
      const int capacity = swr_get_out_samples(d.swr.get(), f->nb_samples);
      chunk.samples.resize(std::size_t(std::max(0, capacity)) * std::size_t(channels_));
      auto* outData = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
      const int converted =
          capacity > 0 ? swr_convert(d.swr.get(), &outData, capacity,
                                     const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples)
                       : 0;
      av_frame_unref(f);
      chunk.samples.resize(std::size_t(std::max(0, converted)) * std::size_t(channels_));
      d.next = chunk.end();
      // The demuxer lands on the packet before a seek target: cut what precedes it.
      if (chunk.start < trimBefore) {
        const std::int64_t cut = std::min(chunk.frames(), trimBefore - chunk.start);
        chunk.samples.erase(chunk.samples.begin(),
                            chunk.samples.begin() + std::ptrdiff_t(cut * channels_));
        chunk.start += cut;
      }
    }
    std::lock_guard lock(mutex_);
    if (restarts_ != seen) continue;  // restarted meanwhile: this chunk is stale
    if (!got) {
      ended_ = true;
      continue;
    }
    if (chunk.frames() > 0) queue_.push_back(std::move(chunk));
  }
}

}  // namespace media
