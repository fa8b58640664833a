#pragma once
// Timing mutations for the fuzz step: edits of the time tables of an ISO media file (the
// decode time steps, "stts", and the presentation offsets, "ctts") as hostile or broken
// files have them: two frames a tick apart, a pause of hours, a frame early. Byte-level
// mutations almost never make such a file (a random change of a table entry lands anywhere
// from a tick to days), and such files once made the frame grid hundreds of thousands of
// frames long.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace fuzz {

inline std::uint32_t readBig32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void writeBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Edits one entry of a time table found in data; false when there is none to edit. Entries
// are (sample count, value) pairs after the box's version, flags and entry count.
inline bool mutateTiming(std::uint8_t* data, std::size_t size, std::minstd_rand& random) {
  std::vector<std::size_t> tables;
  for (std::size_t at = 4; at + 16 <= size; ++at) {
    if (std::memcmp(data + at, "stts", 4) == 0 || std::memcmp(data + at, "ctts", 4) == 0)
      tables.push_back(at);
  }
  if (tables.empty()) return false;
  const std::size_t at = tables[random() % tables.size()];
  const std::uint32_t entries = readBig32(data + at + 8);
  const std::size_t available = (size - (at + 12)) / 8;
  if (entries == 0 || available == 0) return false;
  const std::size_t entry = random() % std::min<std::size_t>(entries, available);
  std::uint8_t* count = data + at + 12 + 8 * entry;
  std::uint8_t* value = count + 4;
  const std::uint32_t old = readBig32(value);
  switch (random() % 4) {
    case 0:  // the frames of this entry a tick apart
      writeBig32(value, 1);
      break;
    case 1:  // a pause of hours (1 to 13 h at 90 kHz, up to days at lower rates)
      writeBig32(value, old + std::uint32_t(1 + random() % 13) * 324000000u);
      break;
    case 2:  // a frame early, the next one late
      writeBig32(value, old > 1 ? old - 1 - std::uint32_t(random() % (old / 2 + 1)) : 0);
      break;
    default:  // the entry stretched over many more frames
      writeBig32(count, readBig32(count) + 1 + std::uint32_t(random() % 1000));
      break;
  }
  return true;
}

}  // namespace fuzz
