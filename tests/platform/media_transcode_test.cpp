// The ProRes 422 copy and the audio extraction: what they write, and that they never
// write over a file or leave a partial one behind.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "kit_TestFolders.h"
#include "media_support.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MU.h"
#include "platform/media/OutputFile.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Recorder : QXProgress {
  std::mutex mutex;  // guards fractions and texts
  std::vector<double> fractions;
  std::vector<std::string> texts;
  void progress(double fraction, const std::string& text) override {
    std::lock_guard lock(mutex);
    fractions.push_back(fraction);
    texts.push_back(text);
  }
};

TEST(ConvertToProRes422, WritesADecodableProResCopyWithEveryFrame) {
  for (const std::string name : {"h264_25.mp4", "h264_2997_df.mov", "prores_25_tc.mov"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& info = fixtureInfo(name);
    ScratchDir dir("prores");
    const fs::path dst = dir / "copy.mov";
    Recorder progress;
    ASSERT_TRUE(MU::convertToProRes422Sync(requireFixture(name), dst, &progress));

    const auto read = MU::getVideoInfo(dst);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->codec, "prores");
    EXPECT_EQ(read->frameCount, info.frames);
    EXPECT_EQ(read->frameRate, (Rational{info.fpsNum, info.fpsDen}));
    EXPECT_EQ(read->width, info.width);
    EXPECT_EQ(read->height, info.height);
    EXPECT_EQ(read->hasAudio, info.hasAudio);
    EXPECT_EQ(read->startTimecode, info.timecode);  // the timecode is carried over
    EXPECT_DOUBLE_EQ(read->startTime, info.startTime);
    EXPECT_FALSE(MU::isAVC(dst));

    QXMovieUtilsImageGenerator g(AVAsset::assetWithURL(dst), std::nullopt);
    for (std::int64_t f : {std::int64_t(0), info.cuts[0] - 1, info.cuts[0], info.frames - 1}) {
      const auto image = g.image(frameTime(info, f));
      ASSERT_TRUE(image);
      EXPECT_EQ(decodeFrameIndex(*image), f);
    }

    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_TRUE(std::is_sorted(progress.fractions.begin(), progress.fractions.end()));
    EXPECT_EQ(progress.fractions.front(), 0.0);
    EXPECT_EQ(progress.fractions.back(), 1.0);
    for (const auto& text : progress.texts) EXPECT_EQ(text, "Transcoding...");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"copy.mov"});  // no leftovers
  }
}

TEST(ConvertToProRes422, KeepsTheDisplayRotation) {
  ScratchDir dir("rotated");
  ASSERT_TRUE(MU::convertToProRes422Sync(requireFixture("h264_rotated.mov"), dir / "r.mov"));
  const auto read = MU::getVideoInfo(dir / "r.mov");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rotation, 90);
  EXPECT_EQ(read->frameCount, fixtureInfo("h264_nocut.mp4").frames);
}

TEST(ConvertToProRes422, NeverWritesOverAnExistingFile) {
  ScratchDir dir("existing");
  const fs::path taken = dir / "taken.mov";
  std::ofstream(taken) << "precious";
  EXPECT_FALSE(MU::convertToProRes422Sync(requireFixture("h264_25.mp4"), taken));
  EXPECT_EQ(contents(taken), "precious");

  // The source itself as the destination.
  const fs::path source = dir / "source.mov";
  fs::copy_file(requireFixture("prores_25_tc.mov"), source);
  const std::string before = contents(source);
  EXPECT_FALSE(MU::convertToProRes422Sync(source, source));
  EXPECT_EQ(contents(source), before);

  // A dangling link is a name that is taken too.
  const fs::path link = dir / "link.mov";
  fs::create_symlink(dir / "nowhere.mov", link);
  EXPECT_FALSE(MU::convertToProRes422Sync(requireFixture("h264_25.mp4"), link));
  EXPECT_FALSE(fs::exists(dir / "nowhere.mov"));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"link.mov", "source.mov", "taken.mov"}));
}

TEST(ConvertToProRes422, AFailureLeavesNoFile) {
  ScratchDir dir("failing");
  struct Case {
    fs::path source, destination;
  };
  const fs::path notAFolder = dir / "file.txt";
  std::ofstream(notAFolder) << "x";
  const Case cases[] = {
      {requireFixture("truncated.mp4"), dir / "a.mov"},
      {requireFixture("truncated_noindex.mp4"), dir / "b.mov"},
      {requireFixture("text.mp4"), dir / "c.mov"},
      {requireFixture("audio_only.m4a"), dir / "d.mov"},
      {dir / "missing.mp4", dir / "e.mov"},
      {requireFixture("h264_25.mp4"), dir / "no such folder" / "f.mov"},
      {requireFixture("h264_25.mp4"), notAFolder / "g.mov"},
  };
  for (const Case& c : cases) {
    Recorder progress;
    EXPECT_FALSE(MU::convertToProRes422Sync(c.source, c.destination, &progress)) << c.source;
    EXPECT_FALSE(fs::exists(c.destination)) << c.destination;
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"file.txt"});
}

// A failed conversion says why: a folder that cannot be written, a disk that fills up (a file
// size limit stands for it), a source that cannot be read. Nothing is left behind.
TEST(ConvertToProRes422, AFailureSaysWhyAndLeavesNothing) {
  ScratchDir dir("reasons");
  struct Case {
    const char* name;
    std::string source;
    std::function<void()> before, after;
    std::string says;
  };
  const auto readOnly = [&] { fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec); };
  const auto writable = [&] { fs::permissions(dir.path(), fs::perms::owner_all); };
  std::unique_ptr<kittest::ScopedFileSizeLimit> limit;
  const Case cases[] = {
      {"read-only folder", "h264_25.mp4", readOnly, writable, "its folder cannot be written (Permission denied)"},
      {"disk full", "h264_25.mp4", [&] { limit = std::make_unique<kittest::ScopedFileSizeLimit>(20000); },
       [&] { limit.reset(); }, "the copy could not be written (File too large)"},
      {"unreadable source", "text.mp4", [] {}, [] {}, "its video frames cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "read-only folder" && ::geteuid() == 0) continue;  // root writes anyway
    std::string why;
    c.before();
    EXPECT_FALSE(MU::convertToProRes422Sync(requireFixture(c.source), dir / "x.mov", nullptr, nullptr, &why));
    c.after();
    EXPECT_EQ(why, c.says);
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

TEST(ConvertToProRes422, AsyncCallsTheCompletionOnceWithTheResult) {
  ScratchDir dir("async");
  for (const bool succeeds : {true, false}) {
    const fs::path dst = dir / (succeeds ? "ok.mov" : "bad.mov");
    const fs::path src = requireFixture(succeeds ? "h264_nocut.mp4" : "truncated.mp4");
    std::promise<bool> done;
    std::atomic<int> calls{0};
    std::string reason;
    MU::convertToProRes422(src, dst, [&](bool ok, const std::string& why) {
      ++calls;
      reason = why;
      done.set_value(ok);
    });
    auto result = done.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(result.get(), succeeds);
    EXPECT_EQ(fs::exists(dst), succeeds);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(reason.empty(), succeeds) << reason;
  }
}

// An abort is seen between two frames: the transcode gives false at once and deletes what it
// wrote; the destination never appears.
TEST(ConvertToProRes422, AnAbortStopsWithinAFrameAndLeavesNothing) {
  ScratchDir dir("abort");
  const fs::path dst = dir / "copy.mov";
  struct AbortAt : QXProgress {
    std::atomic<bool> abort{false};
    std::atomic<int> reportsAfterAbort{0};
    void progress(double fraction, const std::string&) override {
      if (abort.load()) ++reportsAfterAbort;
      if (fraction >= 0.2) abort.store(true);
    }
  } progress;
  EXPECT_FALSE(MU::convertToProRes422Sync(requireFixture("h264_long.mp4"), dst, &progress, &progress.abort));
  EXPECT_LE(progress.reportsAfterAbort.load(), 2) << "stopped within a frame or two";
  EXPECT_TRUE(filesIn(dir.path()).empty());

  std::atomic<bool> before{true};  // set before the start: nothing is written at all
  EXPECT_FALSE(MU::convertToProRes422Sync(requireFixture("h264_25.mp4"), dst, nullptr, &before));
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A temporary file of a process that no longer exists is removed by the next output in its
// folder; those of running processes, other names and folders stay.
TEST(OutputFile, RemovesOnlyStalePartialFiles) {
  ScratchDir dir("stale");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);  // reaped: no process has that id now
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {".clip_temp.mov.partial-" + dead + "-0", ".x.wav.partial-" + dead + "-12"};
  const std::vector<std::string> kept = {".clip_temp.mov.partial-" + alive + "-0", "clip.partial-" + dead + "-0",
                                         ".clip.mov.partial-" + dead + "-x", ".clip.mov.partial-" + dead,
                                         "clip.mov"};
  for (const auto& name : stale) std::ofstream(dir / name) << "half a movie";
  for (const auto& name : kept) std::ofstream(dir / name) << "someone's";
  fs::create_directory(dir / (".folder.partial-" + dead + "-1"));

  auto output = media::OutputFile::beside(dir / "new.mov");
  ASSERT_TRUE(output);
  std::vector<std::string> expected = kept;
  expected.push_back(".folder.partial-" + dead + "-1");
  expected.push_back(output->temporaryPath().filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(dir.path()), expected);
  EXPECT_EQ(media::OutputFile::ownerOfTemporaryName(".a.mov.partial-123-4"), 123);
  EXPECT_FALSE(media::OutputFile::ownerOfTemporaryName("a.mov.partial-123-4"));
}

// The header fields of a canonical 16-bit PCM WAV file.
struct Wav {
  int channels = 0, sampleRate = 0, bits = 0;
  std::uint32_t dataBytes = 0;
};

std::optional<Wav> readWavHeader(const fs::path& path) {
  const std::string b = contents(path);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE")) return std::nullopt;
  auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  Wav wav;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      if (u16(at + 8) != 1) return std::nullopt;  // PCM
      wav.channels = int(u16(at + 10));
      wav.sampleRate = int(u32(at + 12));
      wav.bits = int(u16(at + 22));
    } else if (id == "data") {
      wav.dataBytes = size;
      break;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

TEST(ExtractAudio, WritesTheSoundAsPcmWav) {
  ScratchDir dir("wav");
  const fs::path wav = dir / "sound.wav";
  std::ofstream(wav) << "an older extraction";  // replaced: the destination is a temporary file
  ASSERT_TRUE(MU::extractAudio(requireFixture("h264_25.mp4"), wav));
  const auto header = readWavHeader(wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->channels, 2);
  EXPECT_EQ(header->sampleRate, 48000);
  EXPECT_EQ(header->bits, 16);
  const double seconds = double(header->dataBytes) / (2 * 2 * 48000);
  EXPECT_NEAR(seconds, 4.0, 0.05);  // 100 frames at 25 fps
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"sound.wav"});
}

TEST(ExtractAudio, FailsWithoutSoundAndWritesNothing) {
  ScratchDir dir("nowav");
  for (const std::string name : {"h264_2997_noaudio.mp4", "text.mp4", "empty.mp4", "truncated_noindex.mp4"})
    EXPECT_FALSE(MU::extractAudio(requireFixture(name), dir / "x.wav")) << name;
  EXPECT_FALSE(MU::extractAudio(dir / "missing.mp4", dir / "x.wav"));
  EXPECT_FALSE(MU::extractAudio(requireFixture("h264_25.mp4"), dir / "missing" / "x.wav"));
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(WriteAudioTrackToURL, ReportsSuccessOrTheReason) {
  ScratchDir dir("asset");
  std::vector<std::pair<bool, std::optional<std::string>>> calls;
  auto record = [&](bool ok, std::optional<std::string> error) { calls.emplace_back(ok, error); };

  AVAsset::assetWithURL(requireFixture("prores_25_tc.mov")).writeAudioTrackToURL(dir / "a.wav", record);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].first);
  EXPECT_FALSE(calls[0].second);
  EXPECT_TRUE(readWavHeader(dir / "a.wav"));

  AVAsset::assetWithURL(requireFixture("h264_nocut.mp4")).writeAudioTrackToURL(dir / "b.wav", record);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].first);
  ASSERT_TRUE(calls[1].second);
  EXPECT_FALSE(calls[1].second->empty());
  EXPECT_FALSE(fs::exists(dir / "b.wav"));
}

}  // namespace
