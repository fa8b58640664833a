// The ProRes 422 copy of a movie: prores_ks (profile "standard", 10-bit 4:2:2), the
// sound as 16-bit PCM, the start timecode kept, in a QuickTime file written under a
// temporary name and moved to the destination only when complete.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <string>

#include "platform/kit/Dispatch.h"
#include "platform/media/Decoder.h"
#include "platform/media/MU.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/OutputFile.h"
#include "platform/media/VideoFacts.h"

namespace MU {
namespace {

const std::string kProgressText = "Transcoding...";

const std::string kUnreadable = "its video frames cannot be read";

// Why a transcode failed: the system's reason when writing the copy failed.
std::string writeFailure(const media::MovieWriter& writer, const std::string& otherwise) {
  const std::error_code error = writer.writeError();
  return error ? "the copy could not be written (" + error.message() + ")" : otherwise;
}

bool transcode(const std::filesystem::path& src, const std::filesystem::path& tmp,
               const media::VideoTrack& track, QXProgress* progress,
               const std::atomic<bool>* abort, std::string& why) {
  why = kUnreadable;
  libav::InputPtr input = media::openInput(src);
  if (!input) return false;
  const int video = track.streamIndex;
  const int audio = track.audioStreamIndex;
  std::vector<int> streams{video};
  if (audio >= 0) streams.push_back(audio);
  media::DecoderOptions decoderOptions;
  decoderOptions.threads = 0;
  auto decoder = media::Decoder::open(std::move(input), streams, decoderOptions);
  if (!decoder) return false;

  auto writer = media::MovieWriter::create(tmp, "mov");
  why = "the copy could not be started";
  if (!writer) return false;
  media::VideoEncoding v;
  v.encoder = "prores_ks";
  v.pixelFormat = AV_PIX_FMT_YUV422P10LE;
  v.width = track.width;
  v.height = track.height;
  v.rate = track.rate;
  v.options = {{"profile", "standard"}};
  v.timecode = track.timecode;
  v.rotation = track.rotation;
  if (!writer->addVideo(v)) return false;
  if (audio >= 0) {
    const AVCodecContext* a = decoder->codec(audio);
    media::AudioEncoding ae;
    ae.encoder = "pcm_s16le";
    ae.sampleRate = a->sample_rate;
    ae.channels = a->ch_layout.nb_channels > 0 ? a->ch_layout.nb_channels : 2;
    if (!writer->addAudio(ae)) return false;
  }
  if (!writer->begin()) {
    why = writeFailure(*writer, why);
    return false;
  }

  libav::FramePtr frame = libav::makeFrame();
  if (!frame) return false;
  std::int64_t written = 0;
  int reported = -1;
  int stream = -1;
  while (decoder->next(frame.get(), &stream) == media::Decoder::Status::Frame) {
    if (abort && abort->load()) {
      why = "stopped";
      return false;  // the caller deletes the partial file
    }
    bool ok;
    if (stream == video) {
      // Frames are renumbered in decode order: the copy has every frame at the exact rate.
      frame->pts = written++;
      frame->pict_type = AV_PICTURE_TYPE_NONE;
      ok = writer->writeVideo(frame.get());
      // 1.0 is reported once the file is in place.
      const int percent = int(std::min<std::int64_t>(99, written * 100 / track.frameCount));
      if (progress && percent != reported) {
        reported = percent;
        progress->progress(percent / 100.0, kProgressText);
      }
    } else {
      ok = writer->writeAudio(frame.get());
    }
    av_frame_unref(frame.get());
    if (!ok) {
      why = writeFailure(*writer, "the ProRes encoder failed");
      return false;
    }
  }
  if (decoder->readFailed() || written == 0) {
    why = kUnreadable;
    return false;
  }
  if (!writer->finish()) {
    why = writeFailure(*writer, "the ProRes encoder failed");
    return false;
  }
  return true;
}

}  // namespace

bool convertToProRes422Sync(const std::filesystem::path& srcUrl,
                            const std::filesystem::path& dstUrl, QXProgress* progress,
                            const std::atomic<bool>* abort, std::string* why) {
  std::string reason;
  const bool ok = [&] {
    std::error_code ec;
    // Never over an existing file (the source itself included), nor a dangling link.
    if (std::filesystem::exists(std::filesystem::symlink_status(dstUrl, ec))) {
      reason = "a file is already at " + dstUrl.string();
      return false;
    }
    const auto facts = media::videoFacts(srcUrl);
    if (!facts) {
      reason = kUnreadable;
      return false;
    }
    const media::VideoTrack* track = &facts->track;
    auto output = media::OutputFile::beside(dstUrl);
    if (!output) {
      reason = "its folder cannot be written (" + std::generic_category().message(errno) + ")";
      return false;
    }
    if (progress) progress->progress(0, kProgressText);
    if (abort && abort->load()) {
      reason = "stopped";
      return false;
    }
    if (!transcode(srcUrl, output->temporaryPath(), *track, progress, abort, reason)) return false;
    if (!output->commit(media::OutputFile::Replace::Never)) {
      reason = "the copy could not be moved into place (" + std::generic_category().message(errno) + ")";
      return false;
    }
    if (progress) progress->progress(1, kProgressText);
    return true;
  }();
  if (why) *why = ok ? std::string() : reason;
  return ok;
}

void convertToProRes422(const std::filesystem::path& srcUrl, const std::filesystem::path& dstUrl,
                        TranscodeCompletion completion, QXProgress* progress,
                        TranscodeAbort abort) {
  Queue::execute(false, [srcUrl, dstUrl, completion = std::move(completion), progress,
                         abort = std::move(abort)] {
    bool ok = false;
    std::string why;
    try {
      ok = convertToProRes422Sync(srcUrl, dstUrl, progress, abort.get(), &why);
    } catch (const std::bad_alloc&) {
      // A failure like any other (the temporary output goes with the stack), and the
      // caller hears of it.
      ok = false;
      why = "there was not enough memory";
    } catch (const std::exception& e) {
      ok = false;
      why = e.what();
    } catch (...) {
      ok = false;
    }
    if (completion) completion(ok, why);
  });
}

}  // namespace MU
