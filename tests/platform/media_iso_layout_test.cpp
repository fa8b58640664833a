// The ISO media box reader: real fixture movies, and small hand-made box layouts for the
// shapes a damaged or hostile file can take (64-bit sizes, a size to the end, sizes that
// reach past the end or wrap round, bytes left over, an unknown first box).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "media_support.h"
#include "platform/media/IsoMediaLayout.h"

namespace {

// Writes the low bytes*8 bits of value, most significant byte first. For example, bigEndian(258,
// 2) gives 0x01 then 0x02, because 258 >> 8 is 1 and 258 & 0xff is 2.
std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int k = bytes - 1; k >= 0; --k) out.push_back(char(value >> (8 * k) & 0xff));
  return out;
}

// A box with a 32-bit size.
std::string box(const std::string& type, const std::string& body) {
  // The size counts the 8-byte header, made of a 4-byte size and a 4-character type, plus the
  // body. An empty body therefore gives size 8. The type must be exactly 4 characters for the size
  // to be right.
  return bigEndian(8 + body.size(), 4) + type + body;
}

// A track whose media handler is handler ("vide", "soun").
std::string track(const std::string& handler) {
  // The handler code sits after 8 zero bytes of the hdlr body, followed by 12 more zero bytes.
  const std::string hdlr = box("hdlr", std::string(8, '\0') + handler + std::string(12, '\0'));
  // Nests trak around tkhd and mdia, and mdia around mdhd and hdlr. The tkhd and mdhd bodies are
  // only zero bytes.
  return box("trak", box("tkhd", std::string(12, '\0')) + box("mdia", box("mdhd", std::string(8, '\0')) + hdlr));
}

// The expected flags, in the order the case tables list them.
struct Layout {
  bool iso, truncated, movie, video, sound;
};

// Each flag is compared on its own, so a failure names exactly the one that differs.
void expectLayout(const IsoMediaLayout& got, const Layout& want) {
  EXPECT_EQ(got.isIsoMedia, want.iso);
  EXPECT_EQ(got.truncated, want.truncated);
  EXPECT_EQ(got.hasMovieBox, want.movie);
  EXPECT_EQ(got.hasVideoTrack, want.video);
  EXPECT_EQ(got.hasSoundTrack, want.sound);
}

TEST(IsoMediaLayoutTest, FixtureMovies) {
  struct Case {
    const char* name;
    Layout layout;
  };
  // truncated_noindex.mp4 is ISO and cut short but has no movie box, so no track flag can be set.
  // text.mp4 and empty.mp4 are not ISO at all.
  const Case cases[] = {
      {"h264_25.mp4", {true, false, true, true, true}},
      {"h264_2997_noaudio.mp4", {true, false, true, true, false}},
      {"prores_25_tc.mov", {true, false, true, true, true}},
      {"audio_only.m4a", {true, false, true, false, true}},
      {"truncated.mp4", {true, true, true, true, true}},
      {"truncated_noindex.mp4", {true, true, false, false, false}},
      {"text.mp4", {false, false, false, false, false}},
      {"empty.mp4", {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLayout(readIsoMediaLayout(requireFixture(c.name)), c.layout);
  }
  // A missing file gives every flag false instead of an error.
  expectLayout(readIsoMediaLayout(fixtureDir() / "no such file.mp4"), {false, false, false, false, false});
}

TEST(IsoMediaLayoutTest, HandMadeBoxLayouts) {
  // The body holds a brand, a 4-byte minor version and two more brands. Every layout but the last
  // starts with this box.
  const std::string ftyp = box("ftyp", "isom" + bigEndian(512, 4) + "isommp41");
  const std::string moov = box("moov", box("mvhd", std::string(16, '\0')) + track("vide") + track("soun"));
  struct Case {
    const char* name;
    std::string bytes;
    Layout layout;
  };
  // A size field of 1 means an 8-byte size follows the type. In the second case it is 16 + 32, the
  // 16-byte header and 32 body bytes. A size of 0 runs to the end of the file. A size reaching
  // past the end, or one that would wrap the offset, marks the file truncated but keeps the movie
  // box already read. A wrapped trak inside moov drops only that track: the sound track before it
  // still counts. A size below 8 stops the walk, so the valid moov after it is never seen.
  const Case cases[] = {
      {"movie index after the media data", ftyp + box("mdat", std::string(64, 'x')) + moov,
       {true, false, true, true, true}},
      {"media data with a 64-bit size",
       ftyp + bigEndian(1, 4) + "mdat" + bigEndian(16 + 32, 8) + std::string(32, 'x') + moov,
       {true, false, true, true, true}},
      {"media data to the end of the file (size 0)", ftyp + moov + bigEndian(0, 4) + "mdat" + std::string(40, 'x'),
       {true, false, true, true, true}},
      {"a box reaching past the end", ftyp + moov + bigEndian(4096, 4) + "mdat" + std::string(40, 'x'),
       {true, true, true, true, true}},
      {"a 64-bit size that would wrap round the offset",
       ftyp + moov + bigEndian(1, 4) + "mdat" + bigEndian(0xFFFFFFFFFFFFFFF0u, 8) + std::string(40, 'x'),
       {true, true, true, true, true}},
      {"a track whose 64-bit size wraps round",
       ftyp + box("moov", track("soun") + bigEndian(1, 4) + "trak" + bigEndian(0xFFFFFFFFFFFFFFF8u, 8)),
       {true, false, true, false, true}},
      {"bytes left over that hold no box header", ftyp + moov + "abc", {true, true, true, true, true}},
      {"no movie index", ftyp + box("mdat", std::string(64, 'x')), {true, false, false, false, false}},
      {"a box smaller than its header", ftyp + bigEndian(4, 4) + "moov" + moov, {true, false, false, false, false}},
      {"an unknown first box", box("abcd", std::string(8, '\0')) + moov, {false, false, false, false, false}},
  };
  // Every case rewrites the same file with truncation, so each reads only its own bytes.
  ScratchDir dir("iso-layout");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir.path() / "movie.mp4";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    expectLayout(readIsoMediaLayout(file), c.layout);
  }
}

}  // namespace
