#include "platform/media/MovieWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace media {

std::unique_ptr<MovieWriter> MovieWriter::create(const std::filesystem::path& path,
                                                 const char* format) {
  libav::quietLogs();
  const std::string url = "file:" + path.string();
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, format, url.c_str()) < 0 || !raw)
    return nullptr;
  std::unique_ptr<MovieWriter> writer(new MovieWriter);
  writer->output_.reset(raw);
  if (!(raw->oformat->flags & AVFMT_NOFILE) &&
      avio_open(&raw->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
    return nullptr;
  writer->packet_ = libav::makePacket();
  if (!writer->packet_) return nullptr;
  return writer;
}

MovieWriter::~MovieWriter() { av_channel_layout_uninit(&swrInLayout_); }

bool MovieWriter::addVideo(const VideoEncoding& e) {
  if (begun_ || video_.codec || e.rate.num <= 0 || e.rate.den <= 0 || e.ticksPerFrame < 1)
    return false;
  const AVCodec* codec = avcodec_find_encoder_by_name(e.encoder.c_str());
  if (!codec) return false;
  libav::CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->width = e.width;
  ctx->height = e.height;
  ctx->pix_fmt = e.pixelFormat;
  ctx->time_base = AVRational{int(e.rate.den), int(e.rate.num * e.ticksPerFrame)};
  ctx->framerate = AVRational{int(e.rate.num), int(e.rate.den)};
  ctx->sample_aspect_ratio = AVRational{1, 1};
  ctx->thread_count = e.threads;
  if (e.gop > 0) ctx->gop_size = e.gop;
  if (e.bFrames >= 0) ctx->max_b_frames = e.bFrames;
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  libav::Dict options;
  for (const auto& [key, value] : e.options) options.set(key.c_str(), value.c_str());
  if (avcodec_open2(ctx.get(), codec, options.get()) < 0) return false;
  AVStream* st = avformat_new_stream(output_.get(), nullptr);
  if (!st || avcodec_parameters_from_context(st->codecpar, ctx.get()) < 0) return false;
  st->time_base = ctx->time_base;
  st->avg_frame_rate = ctx->framerate;
  st->r_frame_rate = ctx->framerate;
  st->sample_aspect_ratio = ctx->sample_aspect_ratio;
  // The QuickTime muxer writes a timecode track for this tag.
  if (!e.timecode.empty()) av_dict_set(&st->metadata, "timecode", e.timecode.c_str(), 0);
  if (e.rotation % 360 != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (!matrix) return false;
    av_display_rotation_set(matrix, double(e.rotation));  // a clockwise rotation matrix
  }
  video_ = Stream{std::move(ctx), st};
  videoTicksPerFrame_ = e.ticksPerFrame;
  scaled_ = libav::makeFrame();
  return scaled_ != nullptr;
}

bool MovieWriter::addAudio(const AudioEncoding& e) {
  if (begun_ || audio_.codec || e.sampleRate <= 0 || e.channels <= 0) return false;
  const AVCodec* codec = avcodec_find_encoder_by_name(e.encoder.c_str());
  if (!codec || !codec->sample_fmts) return false;
  libav::CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->sample_fmt = codec->sample_fmts[0];
  ctx->sample_rate = e.sampleRate;
  av_channel_layout_default(&ctx->ch_layout, e.channels);
  ctx->time_base = AVRational{1, e.sampleRate};
  if (e.bitRate > 0) ctx->bit_rate = e.bitRate;
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  AVStream* st = avformat_new_stream(output_.get(), nullptr);
  if (!st || avcodec_parameters_from_context(st->codecpar, ctx.get()) < 0) return false;
  st->time_base = ctx->time_base;
  fifo_.reset(av_audio_fifo_alloc(ctx->sample_fmt, e.channels, 4096));
  audioFrame_ = libav::makeFrame();
  if (!fifo_ || !audioFrame_) return false;
  audio_ = Stream{std::move(ctx), st};
  return true;
}

bool MovieWriter::begin(const std::vector<std::pair<std::string, std::string>>& muxerOptions) {
  if (begun_ || (!video_.codec && !audio_.codec)) return false;
  libav::Dict options;
  for (const auto& [key, value] : muxerOptions) options.set(key.c_str(), value.c_str());
  if (avformat_write_header(output_.get(), options.get()) < 0) return false;
  begun_ = true;
  return true;
}

bool MovieWriter::encode(Stream& s, const AVFrame* frame) {
  if (avcodec_send_frame(s.codec.get(), frame) < 0) return failed_ = true, false;
  for (;;) {
    const int r = avcodec_receive_packet(s.codec.get(), packet_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return failed_ = true, false;
    if (s.stream == video_.stream && packet_->duration <= 0) packet_->duration = videoTicksPerFrame_;
    av_packet_rescale_ts(packet_.get(), s.codec->time_base, s.stream->time_base);
    packet_->stream_index = s.stream->index;
    if (av_interleaved_write_frame(output_.get(), packet_.get()) < 0) {
      if (output_->pb && output_->pb->error < 0) ioError_ = output_->pb->error;
      return failed_ = true, false;
    }
  }
}

bool MovieWriter::writeVideo(const AVFrame* frame) {
  if (!begun_ || failed_ || !video_.codec || !frame) return false;
  AVCodecContext* ctx = video_.codec.get();
  if (frame->format == ctx->pix_fmt && frame->width == ctx->width &&
      frame->height == ctx->height)
    return encode(video_, frame);
  sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                  AVPixelFormat(frame->format), ctx->width, ctx->height,
                                  ctx->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws_) return failed_ = true, false;
  av_frame_unref(scaled_.get());
  scaled_->format = ctx->pix_fmt;
  scaled_->width = ctx->width;
  scaled_->height = ctx->height;
  if (av_frame_get_buffer(scaled_.get(), 0) < 0) return failed_ = true, false;
  if (sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, scaled_->data,
                scaled_->linesize) <= 0)
    return failed_ = true, false;
  av_frame_copy_props(scaled_.get(), frame);
  return encode(video_, scaled_.get());
}

bool MovieWriter::encodeAudioFifo(bool flush) {
  AVCodecContext* ctx = audio_.codec.get();
  const int chunk = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  while (av_audio_fifo_size(fifo_.get()) >= chunk ||
         (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int n = std::min(chunk, av_audio_fifo_size(fifo_.get()));
    av_frame_unref(audioFrame_.get());
    audioFrame_->nb_samples = n;
    audioFrame_->format = ctx->sample_fmt;
    audioFrame_->sample_rate = ctx->sample_rate;
    if (av_channel_layout_copy(&audioFrame_->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(audioFrame_.get(), 0) < 0)
      return failed_ = true, false;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(audioFrame_->data), n) != n)
      return failed_ = true, false;
    audioFrame_->pts = audioSamples_;
    audioSamples_ += n;
    if (!encode(audio_, audioFrame_.get())) return false;
  }
  return true;
}

bool MovieWriter::writeAudio(const AVFrame* frame) {
  if (!begun_ || failed_ || !audio_.codec || !frame || frame->nb_samples <= 0) return false;
  AVCodecContext* ctx = audio_.codec.get();
  // Source parameters may change mid-stream; the resampler follows them.
  if (!swr_ || frame->sample_rate != swrInRate_ || frame->format != swrInFormat_ ||
      av_channel_layout_compare(&frame->ch_layout, &swrInLayout_) != 0) {
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
      av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
      return failed_ = true, false;
    SwrContext* raw = nullptr;
    const int r = swr_alloc_set_opts2(&raw, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate,
                                      &in, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                      nullptr);
    av_channel_layout_uninit(&in);
    swr_.reset(raw);
    if (r < 0 || swr_init(swr_.get()) < 0) return failed_ = true, false;
    av_channel_layout_uninit(&swrInLayout_);
    av_channel_layout_copy(&swrInLayout_, &frame->ch_layout);
    swrInRate_ = frame->sample_rate;
    swrInFormat_ = frame->format;
  }
  const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
  if (capacity <= 0) return true;
  libav::FramePtr converted = libav::makeFrame();
  if (!converted) return failed_ = true, false;
  converted->nb_samples = capacity;
  converted->format = ctx->sample_fmt;
  if (av_channel_layout_copy(&converted->ch_layout, &ctx->ch_layout) < 0 ||
      av_frame_get_buffer(converted.get(), 0) < 0)
    return failed_ = true, false;
  const int got = swr_convert(swr_.get(), converted->data, capacity,
                              const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  if (got < 0) return failed_ = true, false;
  if (got > 0 &&
      av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), got) < got)
    return failed_ = true, false;
  return encodeAudioFifo(false);
}

bool MovieWriter::finish() {
  if (!begun_ || failed_) return false;
  if (audio_.codec) {
    if (swr_) {
      // What the resampler still holds.
      libav::FramePtr rest = libav::makeFrame();
      const int capacity = swr_get_out_samples(swr_.get(), 0);
      if (rest && capacity > 0) {
        rest->nb_samples = capacity;
        rest->format = audio_.codec->sample_fmt;
        if (av_channel_layout_copy(&rest->ch_layout, &audio_.codec->ch_layout) >= 0 &&
            av_frame_get_buffer(rest.get(), 0) >= 0) {
          const int got = swr_convert(swr_.get(), rest->data, capacity, nullptr, 0);
          if (got > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(rest->data), got);
        }
      }
    }
    if (!encodeAudioFifo(true) || !encode(audio_, nullptr)) return false;
  }
  if (video_.codec && !encode(video_, nullptr)) return false;
  if (av_write_trailer(output_.get()) < 0) {
    if (output_->pb && output_->pb->error < 0) ioError_ = output_->pb->error;
    return false;
  }
  if (output_->pb) {
    avio_flush(output_->pb);
    if (output_->pb->error < 0) {
      ioError_ = output_->pb->error;
      return false;
    }
    if (const int closed = avio_closep(&output_->pb); closed < 0) {
      ioError_ = closed;
      return false;
    }
  }
  return true;
}

std::error_code MovieWriter::writeError() const {
  int error = ioError_;
  if (error == 0 && output_ && output_->pb) error = output_->pb->error;
  // The system's errors are AVERROR(errno); FFmpeg's own codes lie far below.
  if (error < 0 && error > -4096) return {-error, std::generic_category()};
  return {};
}

}  // namespace media
