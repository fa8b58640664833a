#pragma once
// One demuxer and the decoders of the streams wanted from it, driven by the one
// send/receive/drain loop of the media layer: frames come out in presentation order per
// stream; at the end of the input every decoder is drained; a seek flushes them all.

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/media/Libav.h"

namespace media {

// Opens a file for demuxing and reads its stream parameters; null when it is not media.
libav::InputPtr openInput(const std::filesystem::path& path);
// How often openInput was called since the process started (tests and benchmarks).
std::uint64_t inputOpens();

struct DecoderOptions {
  int threads = 1;              // 0: as many as FFmpeg likes
  bool skipLoopFilter = false;  // no deblocking (H.264/HEVC): faster, for analysis only
};

class Decoder {
 public:
  // Takes the demuxer and decodes the given streams of it; every other stream is
  // discarded at the demuxer. null when a decoder cannot be opened.
  static std::unique_ptr<Decoder> open(libav::InputPtr input, const std::vector<int>& streams,
                                       const DecoderOptions& options = {});

  enum class Status { Frame, End };
  // The next decoded frame of any of the streams (its index in *stream). End when the
  // input and every decoder are exhausted (also after a read error: see readFailed()).
  // A packet the decoder rejects is skipped and counted in decodeErrors().
  Status next(AVFrame* frame, int* stream);

  // Decides per packet whether the decoder may skip it when it is not a reference frame
  // (the packet's stream and pts are given). Empty: decode everything.
  using SkipPolicy = std::function<bool(const AVPacket& packet)>;
  void setSkipPolicy(SkipPolicy policy) { skipPolicy_ = std::move(policy); }

  // Seeks the demuxer to the key frame at or before ts (in the stream's time base) and
  // flushes every decoder. false when the demuxer cannot seek there.
  bool seek(int stream, std::int64_t ts);
  // Back to the first packet of the file.
  bool rewind();

  AVFormatContext* input() const { return input_.get(); }
  AVCodecContext* codec(int stream) const;
  bool readFailed() const { return readFailed_; }
  int decodeErrors() const { return decodeErrors_; }

 private:
  struct Slot {
    int stream = -1;
    libav::CodecPtr codec;
    bool drained = false;  // received AVERROR_EOF after the flush packet
  };
  Decoder() = default;
  Slot* slotFor(int stream);
  void restart();

  libav::InputPtr input_;
  std::vector<Slot> slots_;
  libav::PacketPtr packet_;
  SkipPolicy skipPolicy_;
  int pending_ = -1;          // slot that may hold frames after the last packet
  bool inputEnded_ = false;   // flush packets were sent to every decoder
  bool readFailed_ = false;   // the demuxer stopped on an error, not at the end of the file
  int decodeErrors_ = 0;
};

}  // namespace media
