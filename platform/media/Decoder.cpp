#include "platform/media/Decoder.h"

#include <atomic>
#include <mutex>

namespace libav {

void quietLogs() {
  static std::once_flag once;
  // Broken input is an expected case, answered through return values; FFmpeg's own
  // complaints about it would only clutter standard error.
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace libav

namespace media {

namespace {
std::atomic<std::uint64_t> opens{0};
}  // namespace

std::uint64_t inputOpens() { return opens.load(); }

libav::InputPtr openInput(const std::filesystem::path& path) {
  libav::quietLogs();
  ++opens;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  // The "file:" prefix keeps a name such as "a:b.mp4" from being read as a protocol.
  const std::string url = "file:" + path.string();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return nullptr;
  libav::InputPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

std::unique_ptr<Decoder> Decoder::open(libav::InputPtr input, const std::vector<int>& streams,
                                       const DecoderOptions& options) {
  if (!input || streams.empty()) return nullptr;
  std::unique_ptr<Decoder> decoder(new Decoder);
  for (unsigned i = 0; i < input->nb_streams; ++i) input->streams[i]->discard = AVDISCARD_ALL;
  for (int index : streams) {
    if (index < 0 || unsigned(index) >= input->nb_streams) return nullptr;
    AVStream* st = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    libav::CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = options.threads;
    if (options.skipLoopFilter) ctx->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    st->discard = AVDISCARD_DEFAULT;
    decoder->slots_.push_back(Slot{index, std::move(ctx), false});
  }
  decoder->packet_ = libav::makePacket();
  if (!decoder->packet_) return nullptr;
  decoder->input_ = std::move(input);
  return decoder;
}

AVCodecContext* Decoder::codec(int stream) const {
  for (const Slot& s : slots_)
    if (s.stream == stream) return s.codec.get();
  return nullptr;
}

Decoder::Slot* Decoder::slotFor(int stream) {
  for (Slot& s : slots_)
    if (s.stream == stream) return &s;
  return nullptr;
}

Decoder::Status Decoder::next(AVFrame* frame, int* stream) {
  for (;;) {
    // Take every frame the last packet completed before reading the next packet: after
    // that, sending never meets a full decoder (EAGAIN).
    if (pending_ >= 0) {
      Slot& slot = slots_[pending_];
      const int r = avcodec_receive_frame(slot.codec.get(), frame);
      if (r == 0) {
        *stream = slot.stream;
        return Status::Frame;
      }
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) ++decodeErrors_;
      // While draining, anything but a frame ends this decoder (a decoder that keeps
      // failing must not hold the loop).
      if (inputEnded_) slot.drained = true;
      pending_ = -1;
    }
    if (inputEnded_) {
      for (size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].drained) pending_ = int(i);
      if (pending_ < 0) return Status::End;
      continue;
    }
    const int r = av_read_frame(input_.get(), packet_.get());
    if (r < 0) {
      if (r != AVERROR_EOF) readFailed_ = true;
      for (Slot& slot : slots_) avcodec_send_packet(slot.codec.get(), nullptr);
      inputEnded_ = true;
      continue;
    }
    Slot* slot = slotFor(packet_->stream_index);
    if (!slot) {
      av_packet_unref(packet_.get());
      continue;
    }
    slot->codec->skip_frame =
        skipPolicy_ && skipPolicy_(*packet_) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const int sent = avcodec_send_packet(slot->codec.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0) ++decodeErrors_;
    pending_ = int(slot - slots_.data());
  }
}

void Decoder::restart() {
  for (Slot& slot : slots_) {
    avcodec_flush_buffers(slot.codec.get());
    slot.drained = false;
  }
  pending_ = -1;
  inputEnded_ = false;
}

bool Decoder::seek(int stream, std::int64_t ts) {
  if (av_seek_frame(input_.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  restart();
  return true;
}

bool Decoder::rewind() {
  AVFormatContext* in = input_.get();
  const std::int64_t start = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
  if (av_seek_frame(in, -1, start, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(in, -1, 0, AVSEEK_FLAG_BYTE) < 0)
    return false;
  restart();
  return true;
}

}  // namespace media
