#include "platform/media/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/media/Decoder.h"
#include "platform/media/FrameRateConform.h"

extern "C" {
#include <libavutil/display.h>
}

namespace media {
namespace {

bool usable(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  return !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
         avcodec_find_decoder(par->codec_id) != nullptr;
}

int findStream(AVFormatContext* input, AVMediaType type) {
  if (!input) return -1;
  const int best = av_find_best_stream(input, type, -1, -1, nullptr, 0);
  auto fits = [&](int i) {
    const AVStream* st = input->streams[i];
    if (st->codecpar->codec_type != type || !usable(st)) return false;
    return type != AVMEDIA_TYPE_VIDEO || (st->codecpar->width > 0 && st->codecpar->height > 0);
  };
  if (best >= 0 && fits(best)) return best;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (fits(int(i))) return int(i);
  return -1;
}

bool validRate(AVRational r) { return r.num > 0 && r.den > 0; }

// QuickTime-family containers carry a complete sample table: its entries are the frames.
bool hasSampleTable(const AVFormatContext* input) {
  return input->iformat && std::strstr(input->iformat->name, "mov") != nullptr;
}

struct TableCount {
  std::int64_t frames = 0;
  int keyFrameInterval = 0;
  std::vector<std::int64_t> keyFrames;
  bool pastEnd = false;  // a sample lies beyond the end of the file
  // Timestamps of every frame and of the key frames (decode times; time base of the
  // stream), for conforming a variable rate.
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> keyTimes;
};

// Counts the video packets by reading the file once (containers without a sample table).
TableCount countVideoPackets(const std::filesystem::path& path, int streamIndex) {
  TableCount out;
  libav::InputPtr input = openInput(path);
  if (!input || unsigned(streamIndex) >= input->nb_streams) return out;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  libav::PacketPtr packet = libav::makePacket();
  while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      ++out.frames;
      const std::int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      if (t != AV_NOPTS_VALUE) out.times.push_back(t);
    }
    av_packet_unref(packet.get());
  }
  // Timestamps on some packets only say nothing about the rate.
  if (std::int64_t(out.times.size()) != out.frames) out.times.clear();
  return out;
}

TableCount readSampleTable(AVFormatContext* input, AVStream* st) {
  TableCount out;
  const int entries = avformat_index_get_entries_count(st);
  const std::int64_t fileSize = input->pb ? avio_size(input->pb) : -1;
  std::int64_t lastKey = -1, position = 0;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e) break;
    if (fileSize >= 0 && e->pos + e->size > fileSize) out.pastEnd = true;
    if (e->flags & AVINDEX_DISCARD_FRAME) continue;
    out.times.push_back(e->timestamp);
    if (e->flags & AVINDEX_KEYFRAME) {
      out.keyTimes.push_back(e->timestamp);
      // A key frame is shown after every frame decoded before it (closed groups), so
      // its place in decode order is its frame index.
      out.keyFrames.push_back(position);
      if (lastKey >= 0) out.keyFrameInterval = std::max<int>(out.keyFrameInterval, int(position - lastKey));
      lastKey = position;
    }
    ++position;
  }
  out.frames = position;
  if (lastKey >= 0) out.keyFrameInterval = std::max<int>(out.keyFrameInterval, int(position - lastKey));
  return out;
}

std::string tagOf(const AVDictionary* metadata) {
  const AVDictionaryEntry* e = av_dict_get(metadata, "timecode", nullptr, 0);
  return e && e->value ? e->value : "";
}

std::string findTimecode(const AVFormatContext* input, int videoStream) {
  std::string tc = tagOf(input->streams[videoStream]->metadata);
  for (unsigned i = 0; tc.empty() && i < input->nb_streams; ++i)
    tc = tagOf(input->streams[i]->metadata);
  if (tc.empty()) tc = tagOf(input->metadata);
  return tc;
}

using Wide = __int128;

// round(a / b) for b > 0, halves away from zero.
std::int64_t divRound(Wide a, Wide b) {
  return std::int64_t(a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b));
}

// floor(a / b) for b > 0.
std::int64_t divFloor(Wide a, Wide b) {
  return std::int64_t(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The average rate is exact for constant-rate files, and r_frame_rate the cleaner
// rational when both say nearly the same. When they disagree (timestamps doubled for
// packed B-frames in AVI, variable-rate phone video), the one that fits the frame count
// over the duration wins.
AVRational chooseRate(const AVFormatContext* input, const AVStream* st, std::int64_t frames) {
  const AVRational avg = st->avg_frame_rate, real = st->r_frame_rate;
  if (!validRate(avg)) return real;
  if (!validRate(real)) return avg;
  const double a = av_q2d(avg), r = av_q2d(real);
  if (std::fabs(a - r) < 0.01 * r) return real;
  double seconds = 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    seconds = double(st->duration) * av_q2d(st->time_base);
  else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
    seconds = double(input->duration) / AV_TIME_BASE;
  if (seconds <= 0) return avg;
  const double measured = double(frames) / seconds;
  return std::fabs(std::log(a / measured)) <= std::fabs(std::log(r / measured)) ? avg : real;
}

// The display matrix of phone videos: the picture is stored turned.
int rotationOf(const AVStream* st) {
  const auto* matrix =
      reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return 0;
  const double counterClockwise = av_display_rotation_get(matrix);
  if (std::isnan(counterClockwise)) return 0;
  const long clockwise = std::lround(-counterClockwise / 90.0) * 90;
  return int(((clockwise % 360) + 360) % 360);
}

}  // namespace

int findVideoStream(AVFormatContext* input) { return findStream(input, AVMEDIA_TYPE_VIDEO); }
int findAudioStream(AVFormatContext* input) { return findStream(input, AVMEDIA_TYPE_AUDIO); }

Rational snapFrameRate(AVRational rate) {
  if (!validRate(rate)) return {};
  int num = 0, den = 0;
  av_reduce(&num, &den, rate.num, rate.den, INT32_MAX);
  const double value = double(num) / double(den);
  // Rates written with too few digits (29.97, 23.976, 59.94) mean the NTSC rationals.
  static constexpr std::int64_t kNtsc[] = {24000, 30000, 48000, 60000, 120000, 15000};
  for (std::int64_t n : kNtsc) {
    const double ntsc = double(n) / 1001.0;
    if (std::fabs(value - ntsc) < 0.005) return {n, 1001};
  }
  const double whole = std::round(value);
  if (whole >= 1 && std::fabs(value - whole) < 0.001) return {std::int64_t(whole), 1};
  return {num, den};
}

std::optional<double> timecodeSeconds(const std::string& timecode, Rational rate) {
  if (rate.num <= 0 || rate.den <= 0) return std::nullopt;
  long fields[4] = {0, 0, 0, 0};
  int field = 0, digits = 0;
  char lastSeparator = 0;
  for (char c : timecode) {
    if (c >= '0' && c <= '9') {
      if (++digits > 6) return std::nullopt;
      fields[field] = fields[field] * 10 + (c - '0');
    } else if ((c == ':' || c == ';' || c == '.') && digits > 0 && field < 3) {
      lastSeparator = c;
      ++field;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (field != 3 || digits == 0) return std::nullopt;
  const long fps = std::lround(rate.value());
  const long h = fields[0], m = fields[1], s = fields[2], f = fields[3];
  if (fps <= 0 || m >= 60 || s >= 60 || f >= fps) return std::nullopt;
  const bool ntsc = rate == Rational{30000, 1001} || rate == Rational{60000, 1001};
  const bool dropFrame = ntsc && (lastSeparator == ';' || lastSeparator == '.');
  // A timecode is a time of day: hours from 24 on (a tag may say 25:00:00:00) wrap.
  std::int64_t frame = ((std::int64_t(h % 24) * 60 + m) * 60 + s) * fps + f;
  if (dropFrame) {
    // Two frame numbers (four at 60000/1001) are skipped every minute except each tenth.
    const std::int64_t minutes = std::int64_t(h % 24) * 60 + m;
    frame -= (fps / 15) * (minutes - minutes / 10);
  }
  return double(frame * rate.den) / double(rate.num);
}

std::optional<VideoTrack> probeVideoTrack(AVFormatContext* input,
                                          const std::filesystem::path& path) {
  const int index = findVideoStream(input);
  if (index < 0) return std::nullopt;
  AVStream* st = input->streams[index];
  VideoTrack track;
  track.streamIndex = index;
  track.timeBase = st->time_base;
  if (!validRate(track.timeBase)) return std::nullopt;

  // The frames are what the index lists or the file holds, never the header's claim
  // (nb_frames): a table without sample sizes still claims the frames of its time table,
  // up to billions of them.
  TableCount table;
  if (hasSampleTable(input) && st->nb_frames > 0) {
    table = readSampleTable(input, st);
    if (table.pastEnd) return std::nullopt;
  }
  if (table.frames <= 0) table = countVideoPackets(path, index);
  track.frameCount = table.frames;
  track.listedFrames = table.frames;
  track.keyFrameInterval = table.keyFrameInterval;
  track.keyFrames = table.keyFrames;
  if (track.frameCount <= 0) return std::nullopt;

  if (auto conformed = conformFrameRate(table.times, st->time_base, st->r_frame_rate)) {
    // A variable rate: the frames are placed on the grid of the nominal rate; frame
    // indices, the frame count and the key frames count grid frames.
    track.rate = conformed->rate;
    track.frameCount = conformed->frameCount;
    track.variableRate = true;
    track.gaps = conformed->gaps;
    track.longestGapTicks = conformed->longestGap;
    // Frames that share a grid frame (a tick apart) count once.
    std::vector<std::int64_t> times = table.times;
    std::sort(times.begin(), times.end());
    std::int64_t own = 0, lastGrid = -1;
    for (std::int64_t t : times) {
      const std::int64_t f = conformed->frameOf(t);
      if (f != lastGrid) ++own;
      lastGrid = f;
    }
    track.listedFrames = own;
    track.keyFrames.clear();
    for (std::int64_t t : table.keyTimes) {
      const std::int64_t f = conformed->frameOf(t);
      if (f >= 0 && (track.keyFrames.empty() || f > track.keyFrames.back()))
        track.keyFrames.push_back(f);
    }
    track.keyFrameInterval = 0;
    for (std::size_t i = 0; i < track.keyFrames.size(); ++i) {
      const std::int64_t next = i + 1 < track.keyFrames.size() ? track.keyFrames[i + 1] : track.frameCount;
      track.keyFrameInterval = std::max<int>(track.keyFrameInterval, int(next - track.keyFrames[i]));
    }
  } else {
    const AVRational rate = chooseRate(input, st, track.frameCount);
    if (!validRate(rate)) return std::nullopt;
    track.rate = snapFrameRate(rate);
  }

  track.startPts = st->start_time;
  track.width = st->codecpar->width;
  track.height = st->codecpar->height;
  track.rotation = rotationOf(st);
  track.codec = avcodec_get_name(st->codecpar->codec_id);
  track.timecode = findTimecode(input, index);
  track.audioStreamIndex = findAudioStream(input);
  track.hasAudio = track.audioStreamIndex >= 0;
  if (track.hasAudio) {
    const AVCodecParameters* sound = input->streams[track.audioStreamIndex]->codecpar;
    track.audioRate = std::max(sound->sample_rate, 0);
    track.audioChannels = std::max(sound->ch_layout.nb_channels, 0);
  }
  return track;
}

std::optional<VideoTrack> probeVideoFile(const std::filesystem::path& path) {
  libav::InputPtr input = openInput(path);
  if (!input) return std::nullopt;
  return probeVideoTrack(input.get(), path);
}

std::int64_t frameIndexOf(std::int64_t pts, const VideoTrack& track) {
  const std::int64_t start = track.startPts == AV_NOPTS_VALUE ? 0 : track.startPts;
  const Wide num = Wide(closeGaps(pts, track.gaps) - start) * track.timeBase.num * track.rate.num;
  const Wide den = Wide(track.timeBase.den) * track.rate.den;
  return divRound(num, den);
}

std::int64_t ptsOfFrame(std::int64_t index, const VideoTrack& track) {
  const std::int64_t start = track.startPts == AV_NOPTS_VALUE ? 0 : track.startPts;
  const Wide num = Wide(index) * track.rate.den * track.timeBase.den;
  const Wide den = Wide(track.rate.num) * track.timeBase.num;
  return openGaps(start + divFloor(num, den), track.gaps);
}

}  // namespace media
