#pragma once
// Encodes pictures and sound into a new movie or audio file: one video and one audio
// stream at most, each converted to its encoder's format on the way in. The transcode,
// the audio extraction and the fixture tool write through it.

#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Libav.h"
#include "platform/media/MU.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace media {

struct VideoEncoding {
  std::string encoder;  // "prores_ks", "libx264", "mpeg4"
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  int width = 0, height = 0;
  Rational rate{25, 1};
  int gop = 0;       // 0: the encoder's default
  int bFrames = -1;  // -1: the encoder's default
  int threads = 0;
  std::vector<std::pair<std::string, std::string>> options;  // encoder private options
  std::string timecode;  // start timecode ("01:00:00:00"); empty for none
  int rotation = 0;      // clockwise degrees the player turns the picture (display matrix)
  // Time base 1 / (rate * ticksPerFrame): above 1, frames may be placed between the frames
  // of the rate (variable-rate test material).
  int ticksPerFrame = 1;
};

struct AudioEncoding {
  std::string encoder;  // "pcm_s16le", "aac"
  int sampleRate = 48000;
  int channels = 2;
  std::int64_t bitRate = 0;
};

class MovieWriter {
 public:
  // format: a muxer name ("mov", "mp4", "wav", "ipod"). Opens the file for writing
  // (it may exist: the caller writes to a name of its own). null on failure.
  static std::unique_ptr<MovieWriter> create(const std::filesystem::path& path,
                                             const char* format);
  ~MovieWriter();

  bool addVideo(const VideoEncoding& encoding);
  bool addAudio(const AudioEncoding& encoding);
  // Writes the header once the streams are added; options go to the muxer
  // (e.g. {"movflags", "+faststart"}).
  bool begin(const std::vector<std::pair<std::string, std::string>>& muxerOptions = {});

  // frame->pts is the frame's index (time base 1 / rate), times ticksPerFrame; any picture
  // format and size.
  bool writeVideo(const AVFrame* frame);
  // Any sample format, rate and layout; timestamps follow from the sample count.
  bool writeAudio(const AVFrame* frame);
  // Drains the encoders and writes the trailer; false when anything failed on the way.
  bool finish();
  // Why writing the file failed, as the system said (no space left on the device, the file
  // size limit); empty when a write failed for another reason or none did.
  std::error_code writeError() const;

 private:
  struct Stream {
    libav::CodecPtr codec;
    AVStream* stream = nullptr;
  };
  MovieWriter() = default;
  bool encode(Stream& s, const AVFrame* frame);
  bool encodeAudioFifo(bool flush);

  libav::OutputPtr output_;
  Stream video_, audio_;
  libav::SwsPtr sws_;
  libav::FramePtr scaled_;
  libav::SwrPtr swr_;
  AVChannelLayout swrInLayout_{};
  int swrInRate_ = 0, swrInFormat_ = -1;
  std::unique_ptr<AVAudioFifo, void (*)(AVAudioFifo*)> fifo_{nullptr, av_audio_fifo_free};
  libav::FramePtr audioFrame_;
  libav::PacketPtr packet_;
  std::int64_t audioSamples_ = 0;
  int videoTicksPerFrame_ = 1;
  bool begun_ = false, failed_ = false;
  int ioError_ = 0;  // the AVERROR of a failed write or close of the file
};

}  // namespace media
