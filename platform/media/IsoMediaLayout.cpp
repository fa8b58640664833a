// Reads the top-level boxes of an ISO media file and the handler of each track.

#include "platform/media/IsoMediaLayout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Box {
  std::uint64_t start = 0;  // offset of the box header
  std::uint64_t size = 0;   // whole box, header included
  std::uint64_t headerSize = 8;
  std::string type;
};

std::uint64_t bigEndian(const unsigned char* bytes, int n) {
  std::uint64_t value = 0;
  for (int k = 0; k < n; ++k) value = value << 8 | bytes[k];
  return value;
}

// The box at offset (inside a parent ending at end); absent when no header fits.
std::optional<Box> readBox(std::ifstream& in, std::uint64_t offset, std::uint64_t end) {
  if (offset > end || end - offset < 8) return std::nullopt;
  std::array<unsigned char, 16> header{};
  in.clear();
  in.seekg(std::streamoff(offset));
  if (!in.read(reinterpret_cast<char*>(header.data()), 8)) return std::nullopt;
  Box box;
  box.start = offset;
  box.size = bigEndian(header.data(), 4);
  box.type.assign(reinterpret_cast<const char*>(header.data() + 4), 4);
  if (box.size == 1) {  // 64-bit size after the type
    if (!in.read(reinterpret_cast<char*>(header.data() + 8), 8)) return std::nullopt;
    box.size = bigEndian(header.data() + 8, 8);
    box.headerSize = 16;
  } else if (box.size == 0) {  // to the end of the parent
    box.size = end - offset;
  }
  if (box.size < box.headerSize) return std::nullopt;
  // A size beyond any file: it reaches past the end, and adding it to the offset must not
  // wrap round to an earlier box (which would read the same boxes for ever).
  box.size = std::min(box.size, std::numeric_limits<std::uint64_t>::max() - offset);
  return box;
}

// The children of a box, in order.
std::vector<Box> children(std::ifstream& in, const Box& parent, std::uint64_t fileSize) {
  std::vector<Box> boxes;
  const std::uint64_t end = std::min(parent.start + parent.size, fileSize);
  std::uint64_t at = parent.start + parent.headerSize;
  while (std::optional<Box> box = readBox(in, at, end)) {
    boxes.push_back(*box);
    at = box->start + box->size;
  }
  return boxes;
}

// The handler type of a "trak" box ("vide", "soun"...), from trak/mdia/hdlr.
std::string trackHandler(std::ifstream& in, const Box& trak, std::uint64_t fileSize) {
  for (const Box& mdia : children(in, trak, fileSize)) {
    if (mdia.type != "mdia") continue;
    for (const Box& hdlr : children(in, mdia, fileSize)) {
      if (hdlr.type != "hdlr") continue;
      // version and flags (4), pre_defined (4), handler_type (4)
      std::array<char, 4> handler{};
      in.clear();
      in.seekg(std::streamoff(hdlr.start + hdlr.headerSize + 8));
      if (!in.read(handler.data(), 4)) return "";
      return std::string(handler.data(), 4);
    }
  }
  return "";
}

}  // namespace

IsoMediaLayout readIsoMediaLayout(const std::filesystem::path& file) {
  static const std::set<std::string> kTopLevel{"ftyp", "moov", "mdat", "free", "skip",
                                               "wide", "pnot", "uuid", "styp", "pdin"};
  IsoMediaLayout layout;
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(file, ec);
  if (ec) return layout;
  std::ifstream in(file, std::ios::binary);
  if (!in) return layout;
  std::uint64_t at = 0;
  while (std::optional<Box> box = readBox(in, at, fileSize)) {
    if (at == 0) {
      if (!kTopLevel.count(box->type)) return layout;
      layout.isIsoMedia = true;
    }
    if (box->start + box->size > fileSize) layout.truncated = true;
    if (box->type == "moov") {
      layout.hasMovieBox = true;
      for (const Box& trak : children(in, *box, fileSize)) {
        if (trak.type != "trak") continue;
        const std::string handler = trackHandler(in, trak, fileSize);
        if (handler == "vide") layout.hasVideoTrack = true;
        if (handler == "soun") layout.hasSoundTrack = true;
      }
    }
    if (box->start + box->size >= fileSize) break;
    at = box->start + box->size;
  }
  // A few bytes left over that hold no box header also mean the file was cut.
  if (layout.isIsoMedia && at + 8 > fileSize && at < fileSize && !layout.truncated) layout.truncated = true;
  return layout;
}
