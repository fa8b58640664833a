#pragma once
// Audio helpers: reading a PCM WAV file (what MU::extractAudio writes) as mono floats,
// and the array reductions the waveform uses.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/kit/Progress.h"

namespace ArrayUtils {
// The mean of each group of factor values; a last, shorter group gives the mean of what
// it holds. A factor below 2 returns the values unchanged.
std::vector<float> downsample(const std::vector<float>& values, int factor);
// The absolute value of every element.
std::vector<float> getAbs(const std::vector<float>& values);
}  // namespace ArrayUtils

namespace AUAudio {
// The samples of a WAV file (PCM 8, 16, 24 or 32 bit, or 32/64-bit float), channels mixed
// to mono, in -1..1. subSampleBy above 1 keeps one value per group of that many samples:
// the first one, or with subSampleByMax the one of largest magnitude. Empty when the file
// cannot be read. progress (may be null) hears "Reading audio" with the fraction read.
std::vector<float> readFileIntoFloatArrayByURL(const std::filesystem::path& url, int subSampleBy,
                                               bool subSampleByMax, QXProgress* progress);
}  // namespace AUAudio

namespace QXAudioFile {
// The sample rate of a WAV file in Hz; absent when it is no readable WAV.
std::optional<int> getFrequency(const std::filesystem::path& url);
}  // namespace QXAudioFile
