// WAV reading and the array reductions of the waveform, on WAV files written here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>

#include "kit_TestFolders.h"
#include "platform/kit/Audio.h"

namespace {

using kittest::writeFile;

struct WavSpec {
  int format = 1;  // 1 PCM, 3 float, 0xFFFE extensible (PCM inside)
  // Bits per sample: 8, 16, 24 or 32 for PCM; 32, or 64 for any other value, with float.
  int bits = 16;
  int channels = 1;
  int rate = 48000;
  bool extraChunk = false;  // an odd-sized LIST chunk before "fmt " and before "data"
};

// Little-endian, low byte first, as WAV stores every field.
void put16(std::string& s, unsigned v) {
  s += char(v & 255);
  s += char(v >> 8 & 255);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Float formats store the IEEE bits of v, as a float for 32 bits and as a double otherwise. PCM is
// scaled below.
void putSample(std::string& s, const WavSpec& w, float v) {
  if (w.format == 3) {
    if (w.bits == 32) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      put32(s, bits);
    } else {
      double d = v;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put32(s, std::uint32_t(bits));
      put32(s, std::uint32_t(bits >> 32));
    }
    return;
  }
  // PCM scales by 2^(bits - 1), so 0.5 in 16 bits is 16384. Only the top is capped, at 2^(bits -
  // 1) - 1: 1.0 gives 32767, while -1.0 gives -32768, which fits.
  const double scaled = std::ldexp(double(v), w.bits - 1);
  const auto i = std::int64_t(std::lround(std::min(scaled, std::ldexp(1.0, w.bits - 1) - 1)));
  // 8-bit WAV samples are unsigned with 128 as zero, so 0.5 becomes 64 + 128 = 192.
  if (w.bits == 8) {
    s += char(std::uint8_t(i + 128));
    return;
  }
  // Wider samples are written as the low bits / 8 bytes of the two's-complement value, low byte
  // first; 24 bits takes three bytes.
  for (int b = 0; b < w.bits / 8; ++b) s += char((std::uint64_t(i) >> (8 * b)) & 255);
}

// frames[f][c] in -1..1.
std::string wavBytes(const WavSpec& w, const std::vector<std::vector<float>>& frames) {
  std::string fmt;
  const int bytes = w.bits / 8;
  put16(fmt, unsigned(w.format));
  put16(fmt, unsigned(w.channels));
  put32(fmt, std::uint32_t(w.rate));
  // Byte rate, then block align: the bytes of one frame across all channels.
  put32(fmt, std::uint32_t(w.rate * w.channels * bytes));
  put16(fmt, unsigned(w.channels * bytes));
  put16(fmt, unsigned(w.bits));
  if (w.format == 0xFFFE) {
    // cbSize 22 counts the extension that follows: valid bits (2 bytes), channel mask (4 bytes)
    // and the 16-byte sub-format GUID.
    put16(fmt, 22);
    put16(fmt, unsigned(w.bits));
    put32(fmt, 0);
    put16(fmt, 1);  // the sub-format GUID starts with the PCM tag
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string data;
  WavSpec sampleFormat = w;
  // The samples of an extensible file are written as plain PCM of the same depth.
  if (w.format == 0xFFFE) sampleFormat.format = 1;
  for (const auto& frame : frames)
    for (float v : frame) putSample(data, sampleFormat, v);

  std::string body = "WAVE";
  // A chunk's size excludes its header and any pad byte. An odd payload gets one zero byte, so the
  // next chunk starts on an even offset.
  const auto chunk = [&](const char* id, const std::string& payload) {
    body += id;
    put32(body, std::uint32_t(payload.size()));
    body += payload;
    if (payload.size() % 2) body += '\0';
  };
  // Both LIST payloads, 7 bytes and 1 byte, are odd, so a reader must skip the pad byte to find
  // fmt and data.
  if (w.extraChunk) chunk("LIST", "INFOodd");
  chunk("fmt ", fmt);
  if (w.extraChunk) chunk("LIST", "x");
  chunk("data", data);
  std::string file = "RIFF";
  // The RIFF size counts everything after its own 8-byte header, from WAVE on.
  put32(file, std::uint32_t(body.size()));
  return file + body;
}

// `frames` copies of the same frame, one value per channel.
std::vector<std::vector<float>> constant(int frames, std::vector<float> channels) {
  return std::vector<std::vector<float>>(std::size_t(frames), channels);
}

struct FormatCase {
  const char* name;
  WavSpec format;
  // Allowed error per format; 8 bits only resolve steps of 1/128.
  float tolerance;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class WavFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(WavFormatTest, ReadsChannelsMixedToMono) {
  const auto& c = GetParam();
  kittest::TempFolder folder;
  const auto file = folder / "a.wav";
  const int channels = c.format.channels;
  std::vector<std::vector<float>> frames;
  // Channel 0 holds 0.5 and every other channel -0.25, the same in each of the 1000 frames.
  for (int f = 0; f < 1000; ++f) {
    std::vector<float> frame;
    for (int ch = 0; ch < channels; ++ch) frame.push_back(ch == 0 ? 0.5f : -0.25f);
    frames.push_back(frame);
  }
  writeFile(file, wavBytes(c.format, frames));
  // The mono mix is the channel mean. Stereo gives (0.5 - 0.25) / 2 = 0.125, and six channels give
  // (0.5 - 1.25) / 6 = -0.125.
  const float expected =
      channels == 1 ? 0.5f : (0.5f - 0.25f * float(channels - 1)) / float(channels);
  // A group size of 1 gives one value per frame, in first-of-group mode, with no progress
  // receiver.
  const auto samples = AUAudio::readFileIntoFloatArrayByURL(file, 1, false, nullptr);
  ASSERT_EQ(samples.size(), 1000u);
  EXPECT_NEAR(samples.front(), expected, c.tolerance);
  EXPECT_NEAR(samples.back(), expected, c.tolerance);
  EXPECT_EQ(QXAudioFile::getFrequency(file), c.format.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormatTest,
    testing::Values(FormatCase{"pcm16_stereo", {1, 16, 2, 48000, false}, 1e-4f},
                    FormatCase{"pcm16_mono_chunks", {1, 16, 1, 44100, true}, 1e-4f},
                    FormatCase{"pcm8", {1, 8, 1, 8000, false}, 1e-2f},
                    FormatCase{"pcm24_6ch", {1, 24, 6, 48000, false}, 1e-6f},
                    FormatCase{"pcm32", {1, 32, 2, 96000, false}, 1e-6f},
                    FormatCase{"float32", {3, 32, 2, 48000, false}, 1e-7f},
                    FormatCase{"float64", {3, 64, 1, 48000, false}, 1e-7f},
                    FormatCase{"extensible", {0xFFFE, 16, 2, 48000, false}, 1e-4f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavReadTest, SubSamplingKeepsTheFirstOrTheLoudestOfEachGroup) {
  kittest::TempFolder folder;
  const auto file = folder / "ramp.wav";
  std::vector<std::vector<float>> frames;
  // Frames 2 and 6 hold -0.5 and all others 0.125. In groups of four, each of the first two groups
  // has one loud frame, and the last group, frames 8 and 9, has none.
  for (int f = 0; f < 10; ++f) frames.push_back({(f % 4 == 2 ? -0.5f : 0.125f)});
  // The default spec is 16-bit mono PCM, where 0.125 and -0.5 are exact (4096 and -16384), so
  // plain equality holds.
  writeFile(file, wavBytes({}, frames));
  const auto first = AUAudio::readFileIntoFloatArrayByURL(file, 4, false, nullptr);
  EXPECT_EQ(first, (std::vector<float>{0.125f, 0.125f, 0.125f}));
  // Loudest by magnitude, returned with its sign.
  const auto loudest = AUAudio::readFileIntoFloatArrayByURL(file, 4, true, nullptr);
  EXPECT_EQ(loudest, (std::vector<float>{-0.5f, -0.5f, 0.125f}));  // the last group is short
}

TEST(WavReadTest, ReportsProgressUpToTheWholeFile) {
  kittest::TempFolder folder;
  const auto file = folder / "long.wav";
  // 200000 frames, enough for more than one progress report.
  writeFile(file, wavBytes({}, constant(200000, {0.1f})));
  struct Recorder : QXProgress {
    void progress(double f, const std::string& text) override {
      fractions.push_back(f);
      texts = text;
    }
    std::vector<double> fractions;
    std::string texts;
  } recorder;
  EXPECT_EQ(AUAudio::readFileIntoFloatArrayByURL(file, 1, false, &recorder).size(), 200000u);
  ASSERT_GT(recorder.fractions.size(), 1u);
  // The last report is exactly 1.0 once the whole file is read.
  EXPECT_EQ(recorder.fractions.back(), 1.0);
  EXPECT_EQ(recorder.texts, "Reading audio");
}

TEST(WavReadTest, TheWaveformPathOfTenSecondsAt48kHzGives3000Subsamples) {
  kittest::TempFolder folder;
  const auto file = folder / "ten.wav";
  // Ten seconds of stereo at 48 kHz: 480000 frames.
  writeFile(file, wavBytes({1, 16, 2, 48000, false}, constant(480000, {-0.5f, -0.5f})));
  const auto rate = QXAudioFile::getFrequency(file);
  ASSERT_EQ(rate, 48000);
  const auto samples = AUAudio::readFileIntoFloatArrayByURL(file, 1, false, nullptr);
  // Groups of 48000 / 300 = 160 frames give 480000 / 160 = 3000 subsamples, each the mean of
  // |-0.5|.
  const auto subsamples = ArrayUtils::downsample(ArrayUtils::getAbs(samples), *rate / 300);
  ASSERT_EQ(subsamples.size(), 3000u);
  EXPECT_NEAR(subsamples[1234], 0.5f, 1e-4f);
}

TEST(WavReadTest, DamagedOrForeignFilesGiveNothing) {
  kittest::TempFolder folder;
  const std::string good = wavBytes({}, constant(100, {0.5f}));
  // header_only keeps the first 20 bytes: the RIFF header, WAVE, and the fmt chunk's header with
  // none of its fields. no_data keeps the 36 bytes up to the end of the fmt chunk, with no data
  // chunk after it. data_first has a data chunk and no fmt chunk.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.wav", ""},
      {"text.wav", "this is not audio at all"},
      {"header_only.wav", good.substr(0, 20)},
      {"no_data.wav", good.substr(0, 36)},
      {"data_first.wav", "RIFF\x10\x00\x00\x00WAVEdata\x00\x00\x00\x00"},
      {"zero_rate.wav",
       [&] {
         std::string b = good;
         // Bytes 24..27 are the sample-rate field: 12 bytes for RIFF and WAVE, 8 for the fmt chunk
         // header, 2 for the format and 2 for the channels.
         b[24] = b[25] = b[26] = b[27] = 0;
         return b;
       }()},
      {"mp3_tag.wav", "ID3\x03\x00\x00\x00\x00\x00\x00 and more"},
  };
  // Each of these files must give no samples and no rate.
  for (const auto& [name, bytes] : files) {
    writeFile(folder / name, bytes);
    EXPECT_TRUE(AUAudio::readFileIntoFloatArrayByURL(folder / name, 1, false, nullptr).empty())
        << name;
    EXPECT_EQ(QXAudioFile::getFrequency(folder / name), std::nullopt) << name;
  }
  EXPECT_TRUE(
      AUAudio::readFileIntoFloatArrayByURL(folder / "missing.wav", 1, false, nullptr).empty());
  EXPECT_EQ(QXAudioFile::getFrequency(folder / "missing.wav"), std::nullopt);
  EXPECT_EQ(QXAudioFile::getFrequency(folder.path()), std::nullopt);  // a folder
}

TEST(WavReadTest, AFileCutShortYieldsTheSamplesItHolds) {
  kittest::TempFolder folder;
  const std::string whole = wavBytes({}, constant(100, {0.5f}));
  // 100 frames of 2 bytes make 200 data bytes. Cutting 21 leaves 179 bytes, and only the 89 whole
  // frames are returned.
  writeFile(folder / "cut.wav", whole.substr(0, whole.size() - 21));  // 89.5 frames remain
  EXPECT_EQ(AUAudio::readFileIntoFloatArrayByURL(folder / "cut.wav", 1, false, nullptr).size(),
            89u);
}

TEST(ArrayUtilsTest, DownsampleTakesTheMeanOfEachGroupIncludingTheLastShortOne) {
  const std::vector<float> v = {1, 3, 2, 4, 10};
  // Means of {1, 3}, {2, 4} and the short group {10}.
  EXPECT_EQ(ArrayUtils::downsample(v, 2), (std::vector<float>{2, 3, 10}));
  EXPECT_EQ(ArrayUtils::downsample(v, 5), (std::vector<float>{4}));
  // A group larger than the array gives one mean of all values, (1 + 3 + 2 + 4 + 10) / 5 = 4.
  // Group sizes 1 and 0 leave the array unchanged.
  EXPECT_EQ(ArrayUtils::downsample(v, 9), (std::vector<float>{4}));
  EXPECT_EQ(ArrayUtils::downsample(v, 1), v);
  EXPECT_EQ(ArrayUtils::downsample(v, 0), v);
  EXPECT_TRUE(ArrayUtils::downsample({}, 3).empty());
  // The pyramid of the waveform halves down to one value: 3000, 1500, ... 1.
  std::vector<float> level(3000, 0.25f);
  std::vector<std::size_t> sizes = {level.size()};
  // An odd length rounds up, with its last group holding one value: 375 gives 188, and 47 gives
  // 24.
  while (level.size() >= 2) {
    level = ArrayUtils::downsample(level, 2);
    sizes.push_back(level.size());
  }
  EXPECT_EQ(sizes,
            (std::vector<std::size_t>{3000, 1500, 750, 375, 188, 94, 47, 24, 12, 6, 3, 2, 1}));
  // Means of equal values stay exactly 0.25 at every level.
  EXPECT_EQ(level[0], 0.25f);
}

TEST(ArrayUtilsTest, GetAbsRectifies) {
  EXPECT_EQ(ArrayUtils::getAbs({-0.5f, 0.25f, -0.0f, 0}), (std::vector<float>{0.5f, 0.25f, 0, 0}));
}

}  // namespace
