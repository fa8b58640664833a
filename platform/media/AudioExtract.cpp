// The sound of a movie as a 16-bit PCM WAV file, written under a temporary name and
// moved into place when complete.

#include "platform/media/AVAsset.h"
#include "platform/media/Decoder.h"
#include "platform/media/MU.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/OutputFile.h"

namespace {

// Absent on success, else what went wrong.
std::optional<std::string> writeWav(const std::filesystem::path& source,
                                    const std::filesystem::path& destination) {
  libav::InputPtr input = media::openInput(source);
  if (!input) return "The file cannot be read as a movie.";
  const int audio = media::findAudioStream(input.get());
  if (audio < 0) return "The movie has no audio track.";
  auto decoder = media::Decoder::open(std::move(input), {audio});
  if (!decoder) return "The audio track cannot be decoded.";
  const AVCodecContext* codec = decoder->codec(audio);

  auto output = media::OutputFile::beside(destination);
  if (!output) return "The destination folder is not writable.";
  auto writer = media::MovieWriter::create(output->temporaryPath(), "wav");
  if (!writer) return "The audio file cannot be created.";
  media::AudioEncoding encoding;
  encoding.encoder = "pcm_s16le";
  encoding.sampleRate = codec->sample_rate;
  encoding.channels = codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2;
  if (!writer->addAudio(encoding) || !writer->begin()) return "The audio file cannot be created.";

  libav::FramePtr frame = libav::makeFrame();
  if (!frame) return "Out of memory.";
  int stream = -1;
  std::int64_t samples = 0;
  while (decoder->next(frame.get(), &stream) == media::Decoder::Status::Frame) {
    samples += frame->nb_samples;
    const bool ok = writer->writeAudio(frame.get());
    av_frame_unref(frame.get());
    if (!ok) return "Writing the audio failed.";
  }
  if (decoder->readFailed() || samples == 0) return "The audio track cannot be read to its end.";
  if (!writer->finish()) return "Writing the audio failed.";
  writer.reset();
  // The destination is a temporary file of the caller's: an earlier one is replaced.
  if (!output->commit(media::OutputFile::Replace::Allowed)) return "The audio file cannot be moved into place.";
  return std::nullopt;
}

}  // namespace

bool MU::extractAudio(const std::filesystem::path& videoURL,
                      const std::filesystem::path& audioURL) {
  return !writeWav(videoURL, audioURL).has_value();
}

void AVAsset::writeAudioTrackToURL(
    const std::filesystem::path& destination,
    const std::function<void(bool, std::optional<std::string>)>& completion) const {
  std::optional<std::string> error = writeWav(url, destination);
  if (completion) completion(!error.has_value(), error);
}
