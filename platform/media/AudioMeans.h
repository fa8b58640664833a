#pragma once
// The loudness of an audio file at a coarse rate, reduced while it is read: every sample
// frame is mixed to mono and made absolute, and each group of `group` frames becomes its
// mean (a last, shorter group the mean of what it holds). Only one decoded block is held
// at a time, so a two-hour film needs its means in memory, not its samples.

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

namespace media {

// Absent when the file has no decodable audio, cannot be read to its end, or *cancel was
// set (checked between blocks). A group below 1 counts as 1.
std::optional<std::vector<float>> readAbsoluteMeans(const std::filesystem::path& url, int group,
                                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace media
