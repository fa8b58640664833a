// Reading WAV files: the RIFF chunks up to "fmt " and "data", then the samples in
// blocks, mixed to mono.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/kit/Audio.h"

namespace {

constexpr int kPCM = 1, kFloat = 3, kExtensible = 0xFFFE;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}

struct WavLayout {
  int format = 0;  // kPCM or kFloat
  int channels = 0;
  int sampleRate = 0;
  int bytesPerSample = 0;
  int frameSize = 0;  // bytes of one sample of every channel
  std::uint64_t dataOffset = 0;
  std::uint64_t frames = 0;
};

bool readExactly(std::ifstream& in, unsigned char* p, std::size_t n) {
  return bool(in.read(reinterpret_cast<char*>(p), std::streamsize(n)));
}

std::optional<WavLayout> readLayout(std::ifstream& in, std::uint64_t fileSize) {
  unsigned char riff[12];
  if (!readExactly(in, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  WavLayout w;
  bool haveFormat = false;
  std::uint64_t offset = 12;
  for (;;) {
    unsigned char header[8];
    if (offset + 8 > fileSize || !readExactly(in, header, 8)) return std::nullopt;
    offset += 8;
    const std::uint32_t size = le32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      const std::uint32_t n = std::min<std::uint32_t>(size, sizeof fmt);
      if (size < 16 || !readExactly(in, fmt, n)) return std::nullopt;
      w.format = le16(fmt);
      w.channels = le16(fmt + 2);
      w.sampleRate = int(std::min<std::uint32_t>(le32(fmt + 4), 1u << 30));
      w.frameSize = le16(fmt + 12);
      const int bits = le16(fmt + 14);
      if (w.format == kExtensible && n >= 26) w.format = le16(fmt + 24);  // the sub-format GUID
      w.bytesPerSample = (bits + 7) / 8;  // e.g. 12-bit samples in 16-bit containers
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) return std::nullopt;
      w.dataOffset = offset;
      // Streaming writers leave the size 0 or 0xFFFFFFFF; the data then runs to the end.
      std::uint64_t dataSize = size;
      if (size == 0 || size == 0xFFFFFFFFu || offset + dataSize > fileSize)
        dataSize = fileSize - offset;
      const bool valid =
          w.channels >= 1 && w.sampleRate > 0 &&
          ((w.format == kPCM && w.bytesPerSample >= 1 && w.bytesPerSample <= 4) ||
           (w.format == kFloat && (w.bytesPerSample == 4 || w.bytesPerSample == 8))) &&
          w.frameSize >= w.channels * w.bytesPerSample;
      if (!valid) return std::nullopt;
      w.frames = dataSize / std::uint64_t(w.frameSize);
      return w;
    }
    const std::uint64_t skip = std::uint64_t(size) + (size & 1);  // chunks are word-aligned
    if (std::memcmp(header, "fmt ", 4) == 0) {
      const std::uint64_t consumed = std::min<std::uint32_t>(size, 40);
      in.seekg(std::streamoff(skip - consumed), std::ios::cur);
    } else {
      in.seekg(std::streamoff(skip), std::ios::cur);
    }
    offset += skip;
    if (!in) return std::nullopt;
  }
}

// One sample in -1..1.
float decode(const unsigned char* p, const WavLayout& w) {
  if (w.format == kFloat) {
    if (w.bytesPerSample == 4) {
      const std::uint32_t bits = le32(p);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    const std::uint64_t bits = std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return float(d);
  }
  switch (w.bytesPerSample) {
    case 1:
      return (float(p[0]) - 128.0f) / 128.0f;  // 8-bit WAV is unsigned
    case 2:
      return float(std::int16_t(le16(p))) / 32768.0f;
    case 3: {
      std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                    std::uint32_t(p[2]) << 24) >>
                       8;
      return float(v) / 8388608.0f;
    }
    default:
      return float(double(std::int32_t(le32(p))) / 2147483648.0);
  }
}

std::optional<std::pair<WavLayout, std::uint64_t>> openWav(std::ifstream& in,
                                                           const std::filesystem::path& url) {
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(url, ec);
  if (ec) return std::nullopt;
  in.open(url, std::ios::binary);
  if (!in) return std::nullopt;
  auto layout = readLayout(in, fileSize);
  if (!layout) return std::nullopt;
  return std::pair{*layout, fileSize};
}

}  // namespace

namespace AUAudio {

std::vector<float> readFileIntoFloatArrayByURL(const std::filesystem::path& url, int subSampleBy,
                                               bool subSampleByMax, QXProgress* progress) {
  std::ifstream in;
  const auto opened = openWav(in, url);
  if (!opened) return {};
  const WavLayout& w = opened->first;
  in.seekg(std::streamoff(w.dataOffset));
  if (!in) return {};

  const std::uint64_t step = subSampleBy > 1 ? std::uint64_t(subSampleBy) : 1;
  std::vector<float> out;
  out.reserve(std::size_t(std::min<std::uint64_t>((w.frames + step - 1) / step, 1u << 28)));
  constexpr std::uint64_t kBlockFrames = 65536;
  std::vector<unsigned char> block;
  float groupBest = 0;
  std::uint64_t frame = 0;
  while (frame < w.frames) {
    const std::uint64_t n = std::min(kBlockFrames, w.frames - frame);
    block.resize(std::size_t(n * std::uint64_t(w.frameSize)));
    if (!in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size())))
      return {};  // shorter than its header says: the file is damaged
    for (std::uint64_t i = 0; i < n; ++i, ++frame) {
      const unsigned char* p = block.data() + i * std::uint64_t(w.frameSize);
      float sum = 0;
      for (int c = 0; c < w.channels; ++c) sum += decode(p + c * w.bytesPerSample, w);
      const float mono = sum / float(w.channels);
      const bool groupStart = frame % step == 0;
      if (!subSampleByMax) {
        if (groupStart) out.push_back(mono);
        continue;
      }
      if (groupStart || std::fabs(mono) > std::fabs(groupBest)) groupBest = mono;
      if ((frame + 1) % step == 0 || frame + 1 == w.frames) out.push_back(groupBest);
    }
    if (progress) progress->progress(double(frame) / double(w.frames), "Reading audio");
  }
  return out;
}

}  // namespace AUAudio

namespace QXAudioFile {

std::optional<int> getFrequency(const std::filesystem::path& url) {
  std::ifstream in;
  const auto opened = openWav(in, url);
  if (!opened) return std::nullopt;
  return opened->first.sampleRate;
}

}  // namespace QXAudioFile
