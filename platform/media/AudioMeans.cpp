#include "platform/media/AudioMeans.h"

#include <cmath>
#include <cstdint>

#include "platform/media/Decoder.h"
#include "platform/media/MediaProbe.h"

namespace media {

namespace {

// The running reduction: the sum of the group being read and the means of the groups done.
struct Reducer {
  std::size_t group = 1;
  double sum = 0;  // in double: a group may hold thousands of values
  std::size_t inGroup = 0;
  std::vector<float> means;

  void add(float mono) {
    sum += std::fabs(mono);
    if (++inGroup == group) {
      means.push_back(float(sum / double(group)));
      sum = 0;
      inGroup = 0;
    }
  }
};

// Adds every sample frame of a decoded frame whose samples are of type Sample (FFmpeg
// aligns its sample buffers for any type), mixed to mono in -1..1.
template <typename Sample, typename ToFloat>
void addFrame(const AVFrame* f, bool planar, int channels, ToFloat toFloat, Reducer& r) {
  const float scale = 1.0f / float(channels);
  for (int s = 0; s < f->nb_samples; ++s) {
    float mixed = 0;
    for (int c = 0; c < channels; ++c) {
      const Sample* base = reinterpret_cast<const Sample*>(f->extended_data[planar ? c : 0]);
      mixed += toFloat(base[planar ? s : s * channels + c]);
    }
    r.add(mixed * scale);
  }
}

// false for a sample format the decoders of WAV files do not produce.
bool addFrame(const AVFrame* f, Reducer& r) {
  const auto format = AVSampleFormat(f->format);
  const int channels = f->ch_layout.nb_channels;
  if (channels < 1) return false;
  const bool planar = av_sample_fmt_is_planar(format);
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      addFrame<std::uint8_t>(f, planar, channels, [](std::uint8_t v) { return (float(v) - 128.0f) / 128.0f; }, r);
      return true;
    case AV_SAMPLE_FMT_S16:
      addFrame<std::int16_t>(f, planar, channels, [](std::int16_t v) { return float(v) / 32768.0f; }, r);
      return true;
    case AV_SAMPLE_FMT_S32:
      addFrame<std::int32_t>(f, planar, channels, [](std::int32_t v) { return float(double(v) / 2147483648.0); }, r);
      return true;
    case AV_SAMPLE_FMT_FLT:
      addFrame<float>(f, planar, channels, [](float v) { return v; }, r);
      return true;
    case AV_SAMPLE_FMT_DBL:
      addFrame<double>(f, planar, channels, [](double v) { return float(v); }, r);
      return true;
    default:
      return false;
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

  Reducer r;
  r.group = std::size_t(std::max(group, 1));
  int stream = -1;
  while (decoder->next(frame.get(), &stream) == Decoder::Status::Frame) {
    if (cancel && cancel->load()) return std::nullopt;
    const bool known = addFrame(frame.get(), r);
    av_frame_unref(frame.get());
    if (!known) return std::nullopt;
  }
  if (decoder->readFailed()) return std::nullopt;
  if (r.inGroup > 0) r.means.push_back(float(r.sum / double(r.inGroup)));
  return std::move(r.means);
}

}  // namespace media
