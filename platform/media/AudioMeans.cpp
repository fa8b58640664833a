#include "platform/media/AudioMeans.h"

#include <cmath>
#include <cstring>

#include "platform/media/Decoder.h"
#include "platform/media/MediaProbe.h"

namespace media {

namespace {

// Sample s of channel c of a decoded audio frame, in -1..1; nothing for formats the
// decoders of WAV files do not produce.
std::optional<float> sampleAt(const AVFrame* f, AVSampleFormat format, int channels, int s,
                              int c) {
  const bool planar = av_sample_fmt_is_planar(format);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  const std::uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
  const int at = planar ? s : s * channels + c;
  switch (packed) {
    case AV_SAMPLE_FMT_U8:
      return (float(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
      std::int16_t v;
      std::memcpy(&v, base + std::size_t(at) * 2, 2);
      return float(v) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
      std::int32_t v;
      std::memcpy(&v, base + std::size_t(at) * 4, 4);
      return float(double(v) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      std::memcpy(&v, base + std::size_t(at) * 4, 4);
      return v;
    }
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, base + std::size_t(at) * 8, 8);
      return float(v);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<float>> readAbsoluteMeans(const std::filesystem::path& url, int group,
                                                    const std::atomic<bool>* cancel) {
  libav::quietLogs();
  libav::InputPtr input = openInput(url);
  if (!input) return std::nullopt;
  const int audio = findAudioStream(input.get());
  if (audio < 0) return std::nullopt;
  auto decoder = Decoder::open(std::move(input), {audio});
  if (!decoder) return std::nullopt;
  libav::FramePtr frame = libav::makeFrame();
  if (!frame) return std::nullopt;

  const std::size_t n = std::size_t(std::max(group, 1));
  std::vector<float> means;
  double sum = 0;  // of the group being read, in double: a group may hold thousands of values
  std::size_t inGroup = 0;
  int stream = -1;
  while (decoder->next(frame.get(), &stream) == Decoder::Status::Frame) {
    if (cancel && cancel->load()) return std::nullopt;
    const auto format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    if (channels < 1) return std::nullopt;
    for (int s = 0; s < frame->nb_samples; ++s) {
      float mixed = 0;
      for (int c = 0; c < channels; ++c) {
        const std::optional<float> v = sampleAt(frame.get(), format, channels, s, c);
        if (!v) return std::nullopt;
        mixed += *v;
      }
      sum += std::fabs(mixed / float(channels));
      if (++inGroup == n) {
        means.push_back(float(sum / double(n)));
        sum = 0;
        inGroup = 0;
      }
    }
    av_frame_unref(frame.get());
  }
  if (decoder->readFailed()) return std::nullopt;
  if (inGroup > 0) means.push_back(float(sum / double(inGroup)));
  return means;
}

}  // namespace media
