// Why a cut was missed or a frame reported as a cut: runs the analysis of one video as
// vexlo-cli does (default settings, the method and threads chosen here), scores the cuts
// it reports against the ground truth with the corpus rule (a detection at c or c - 1 hits
// the cut c; inside a transition or an ambiguous range, one frame either side, it counts
// neither way; anything else is a false alarm), and for each miss and false alarm prints
// the sample of that frame as the store holds it (raw feature-print and colour differences,
// measured or filled in), its normalised value against the threshold, its neighbours'
// values (the spike filter), the faster method's cluster gate, the true distances of the
// two frames with the print distance split into its blocks, and writes the frames f - 1
// and f side by side as a PNG.
//
// Usage: diagnose VIDEO [--truth FILE.json] [--frames N,N,...] [--method detailed|faster|both]
//                       [--threads N] [--out DIR]
//   --truth   ground truth; default VIDEO with the extension .json when it exists (without
//             one, every cut reported is shown as a detection)
//   --frames  frames to look at besides (or instead of) the misses and false alarms
//   --method  default both; --threads N (N > 1) runs the multithread variants
//   --out     default /tmp/vexlo-diagnose/NAME/ (NAME: the video's name without extension)

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloExport.h"
#include "platform/image/QXImageHelper.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Text.h"
#include "platform/vision/FeaturePrint.h"
#include "platform/vision/QXVision.h"

namespace fs = std::filesystem;

namespace {

std::string fixed(double v, int decimals = 2) {
  if (!std::isfinite(v)) return v > 0 ? "inf" : (v < 0 ? "-inf" : "nan");
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// --- Ground truth and the scoring rule

struct Range {
  std::int64_t first, last;  // inclusive
};

struct Truth {
  std::vector<std::int64_t> cuts;
  std::vector<Range> neutral;  // transitions and ambiguous ranges, widened by one frame
  std::vector<Range> events;   // in-shot events (false alarms there are named)
  std::vector<std::string> eventTypes;
};

Truth readTruth(const fs::path& json) {
  std::ifstream in(json);
  const nlohmann::json j = nlohmann::json::parse(in);
  Truth t;
  for (const auto& c : j.value("cuts", nlohmann::json::array())) t.cuts.push_back(c.get<std::int64_t>());
  std::sort(t.cuts.begin(), t.cuts.end());
  for (const auto& r : j.value("transitions", nlohmann::json::array()))
    t.neutral.push_back({r.at("start").get<std::int64_t>() - 1, r.at("end").get<std::int64_t>() + 1});
  for (const auto& a : j.value("ambiguous", nlohmann::json::array())) {
    if (a.is_object())
      t.neutral.push_back({a.at("start").get<std::int64_t>() - 1, a.at("end").get<std::int64_t>() + 1});
    else
      t.neutral.push_back({a.get<std::int64_t>() - 1, a.get<std::int64_t>() + 1});
  }
  for (const auto& e : j.value("in_shot_events", nlohmann::json::array())) {
    t.events.push_back({e.at("start").get<std::int64_t>(), e.at("end").get<std::int64_t>()});
    t.eventTypes.push_back(e.value("type", std::string("event")));
  }
  return t;
}

struct Score {
  std::vector<std::int64_t> hits, misses, falseAlarms;
  std::vector<std::int64_t> hitDetections;  // the reported frame of each hit
};

Score score(const Truth& truth, std::vector<std::int64_t> detections) {
  Score s;
  std::set<std::int64_t> unhit(truth.cuts.begin(), truth.cuts.end());
  std::sort(detections.begin(), detections.end());
  detections.erase(std::unique(detections.begin(), detections.end()), detections.end());
  for (std::int64_t d : detections) {
    if (unhit.erase(d)) {
      s.hits.push_back(d);
      s.hitDetections.push_back(d);
    } else if (unhit.erase(d + 1)) {
      s.hits.push_back(d + 1);
      s.hitDetections.push_back(d);
    } else if (std::none_of(truth.neutral.begin(), truth.neutral.end(),
                            [d](const Range& r) { return r.first <= d && d <= r.last; })) {
      s.falseAlarms.push_back(d);
    }
  }
  s.misses.assign(unhit.begin(), unhit.end());
  return s;
}

std::string eventsAt(const Truth& truth, std::int64_t frame) {
  std::string names;
  for (std::size_t i = 0; i < truth.events.size(); ++i)
    if (truth.events[i].first <= frame && frame <= truth.events[i].last)
      names += (names.empty() ? "" : ", ") + truth.eventTypes[i] + " " +
               std::to_string(truth.events[i].first) + "-" + std::to_string(truth.events[i].last);
  return names;
}

// --- PNG of two frames side by side (libavcodec's png encoder)

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

bool writePng(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return false;
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!ctx || !frame || !packet) return false;
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_RGB24;
  ctx->time_base = {1, 1};
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
  for (int y = 0; y < height; ++y)
    std::copy_n(rgb.data() + std::size_t(y) * width * 3, width * 3, frame->data[0] + y * frame->linesize[0]);
  if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
    return false;
  if (avcodec_receive_packet(ctx.get(), packet.get()) < 0) return false;
  // Written beside and renamed into place.
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packet->data), packet->size);
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

// The images scaled to one height and laid side by side with a dark gap between them.
bool writeSideBySide(const fs::path& path, const std::vector<std::optional<QXImage>>& images) {
  constexpr int kHeight = 180, kGap = 6;
  std::vector<QXImage> scaled;
  int width = 0;
  for (const std::optional<QXImage>& image : images) {
    int w = kHeight * 16 / 9;
    if (image && !image->isNull()) w = std::max(1, int(std::lround(double(image->width()) * kHeight / image->height())));
    QXImage s = image && !image->isNull() ? image->resized(w, kHeight) : QXImage();
    scaled.push_back(s);
    width += w + (width ? kGap : 0);
  }
  std::vector<std::uint8_t> rgb(std::size_t(width) * kHeight * 3, 40);
  int x0 = 0;
  for (const QXImage& s : scaled) {
    const int w = s.isNull() ? kHeight * 16 / 9 : s.width();
    if (!s.isNull()) {
      const std::vector<std::uint8_t> pixels = s.rgb();
      for (int y = 0; y < kHeight; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * w * 3, w * 3, rgb.data() + (std::size_t(y) * width + x0) * 3);
    }
    x0 += w + kGap;
  }
  return writePng(path, width, kHeight, rgb);
}

// --- One run of the analysis, as vexlo-cli runs it

struct Method {
  std::string name;
  VexloPrefs::Analysis::Method method;
  bool multithread;
  int threads;
};

std::vector<std::int64_t> runSession(const fs::path& video, const Method& m) {
  Vexlo::setPrefsOverride([m](VexloPrefs& prefs) {
    prefs = VexloPrefs{};  // the default settings, whatever the user saved
    prefs.analysis.analysis = m.method;
    prefs.analysis.multithread = m.multithread;
    prefs.analysis.nThreads = m.threads;
  });
  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  if (!Vexlo::startAnalysis(nullptr, [] { XMain::quit(); })) return {};
  XMain::runLoop();
  std::vector<std::int64_t> frames;
  const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
  if (!analysis) return frames;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime())
    frames.push_back(VexloExport::frameIndex(cut->time, analysis->fps));
  return frames;
}

// The print distance split into its blocks: each block's part of the distance, on its scale.
struct Blocks {
  float structure = 0, layout = 0, global = 0, histogram = 0;
};

Blocks blockDistances(const FeaturePrint& a, const FeaturePrint& b) {
  const std::vector<float> va = a.expanded(), vb = b.expanded();
  double sums[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < va.size() && i < vb.size(); ++i) {
    const double d = double(va[i]) - vb[i];
    int block = 3;
    if (i < std::size_t(FeaturePrint::kStructure)) block = 0;
    else if (i < std::size_t(FeaturePrint::kStructure + FeaturePrint::kLayout)) block = 1;
    else if (i < std::size_t(FeaturePrint::kDense)) block = 2;
    sums[block] += d * d;
  }
  const double k = FeaturePrint::kDistanceScale;
  return {float(k * std::sqrt(sums[0])), float(k * std::sqrt(sums[1])), float(k * std::sqrt(sums[2])),
          float(k * std::sqrt(sums[3]))};
}

std::string sampleText(const std::optional<QXDeltaFrame>& s,
                       const QXMovieAnalysisDeltaframe::Blend& blend) {
  if (!s) return "none";
  return fixed(blend.value(*s)) + " (fpo " + fixed(s->fpoDifference) + ", colour " +
         fixed(s->colorDifference) + ")";
}

void diagnoseFrame(QXMovieAnalysis& analysis, const Method& m, const Truth& truth,
                   std::int64_t f, const std::string& what, const fs::path& outDir,
                   const std::string& stem) {
  const QXMovieAnalysisDeltaframe& store = *analysis.deltaframes;
  const QXMovieAnalysisDeltaframe::Blend blend = store.blend();
  const double fps = analysis.fps;
  const double t = analysis.getTimeForFrame(f);
  const std::string file = analysis.url.filename().string();
  std::cout << "  " << what << " frame " << f;
  if (const std::string ev = eventsAt(truth, f); !ev.empty()) std::cout << " [" << ev << "]";
  std::cout << "\n";

  const std::optional<QXDeltaFrame> sample = store.getDeltaframe(t);
  // Measured when one of the run's pair keys for (f - 1, f) is in the memo.
  const std::string measuredKey1 = "QXMA_deltaFPO_" + file + "_" + numText(t) + "-" + numText(analysis.getTimeForFrame(f - 1));
  const std::string measuredKey2 = "QXMA_deltaFPO_" + file + "_" + numText(analysis.getTimeForFrame(f - 1)) + "-" + numText(t);
  const bool measured = analysis.precalcFPODifference.contains(measuredKey1) ||
                        analysis.precalcFPODifference.contains(measuredKey2);
  std::cout << "    sample: " << sampleText(sample, blend)
            << (sample ? (measured ? " measured" : " filled in") : "") << "; threshold "
            << fixed(Vexlo::threshold()) << "\n";
  std::cout << "    neighbours: f-1 " << sampleText(store.getPreviousDeltaframe(t), blend) << "; f+1 "
            << sampleText(store.getNextDeltaframe(t), blend) << "\n";
  if (f + 2 < analysis.frameN)
    std::cout << "    f+2 " << sampleText(store.getDeltaframe(analysis.getTimeForFrame(f + 2)), blend) << "\n";

  if (m.method == VexloPrefs::Analysis::Method::faster) {
    const int k = int(VexloPrefs{}.framesToSkip());
    const std::int64_t first = analysis.startFrame() + 1;
    if (f >= first) {
      const std::int64_t s = first + (f - first) / k * k;
      const std::int64_t e = std::min<std::int64_t>(s + k - 1, analysis.frameN - 1);
      const float gate = analysis.getDeltaFPOIdx(s - 1, e);
      std::cout << "    cluster " << s << "-" << e << ": gate fpo(" << s - 1 << ", " << e << ") "
                << fixed(gate) << (gate > VexloPrefs{}.analysis.sensitivity || gate == 0 ? " > " : " <= ")
                << fixed(VexloPrefs{}.analysis.sensitivity)
                << (gate > VexloPrefs{}.analysis.sensitivity || gate == 0 ? " (every frame measured)"
                                                                          : " (only its last frame)")
                << "\n";
    }
  }

  // The true distances of the two frames (also where the store holds a filled-in value).
  const std::optional<FeaturePrint> a = analysis.fpoAnalysis.getFPOForTime(analysis.getTimeForFrame(f - 1));
  const std::optional<FeaturePrint> b = analysis.fpoAnalysis.getFPOForTime(t);
  const float colour = QXImageHelper::getTwoColorListDistance(
      analysis.fpoAnalysis.getColorListForTime(analysis.getTimeForFrame(f - 1)),
      analysis.fpoAnalysis.getColorListForTime(t));
  if (a && b) {
    const Blocks blocks = blockDistances(*a, *b);
    std::cout << "    pair (" << f - 1 << ", " << f << "): fpo " << fixed(FeaturePrint::distance(*a, *b))
              << " = S " << fixed(blocks.structure) << " C " << fixed(blocks.layout) << " G "
              << fixed(blocks.global) << " H " << fixed(blocks.histogram) << " (each block alone); colour "
              << fixed(colour) << "\n";
  }
  // A flash: the frames after it look like the frames before it. The smallest distance
  // across f (f - 1 against f + k, and f - 1 - k against f, k up to 3), over the mean:
  // flashes and white frames stay near 1, cuts lie far above it.
  if (a && b && blend.averageFpo > 0) {
    float across = INFINITY;
    std::string pairs;
    for (std::int64_t k = 1; k <= 3; ++k) {
      if (f + k < analysis.frameN)
        if (const auto c = analysis.fpoAnalysis.getFPOForTime(analysis.getTimeForFrame(f + k))) {
          const float d = FeaturePrint::distance(*a, *c);
          across = std::min(across, d);
          pairs += " (" + std::to_string(f - 1) + ", " + std::to_string(f + k) + ") " + fixed(d);
        }
      if (f - 1 - k >= 0)
        if (const auto c = analysis.fpoAnalysis.getFPOForTime(analysis.getTimeForFrame(f - 1 - k))) {
          const float d = FeaturePrint::distance(*c, *b);
          across = std::min(across, d);
          pairs += " (" + std::to_string(f - 1 - k) + ", " + std::to_string(f) + ") " + fixed(d);
        }
    }
    std::cout << "    flash check: smallest fpo across f " << fixed(across) << " = "
              << fixed(across / blend.averageFpo) << " x mean;" << pairs << "\n";
  }

  fs::create_directories(outDir);
  const fs::path png = outDir / (stem + "_" + m.name + "_" + what + "_" + std::to_string(f) + ".png");
  std::vector<std::optional<QXImage>> images = {analysis.frameImage(t - 1.0 / fps), analysis.frameImage(t)};
  if (writeSideBySide(png, images)) std::cout << "    frames " << f - 1 << " | " << f << ": " << png.string() << "\n";
}

void summary(const QXMovieAnalysis& analysis, const Score& s) {
  const QXMovieAnalysisDeltaframe& store = *analysis.deltaframes;
  const QXMovieAnalysisDeltaframe::Blend blend = store.blend();
  std::cout << "  samples " << store.deltaframeList.size() << " of " << analysis.frameN
            << " frames; mean fpo " << fixed(blend.averageFpo) << (blend.useFpo ? "" : " (unused)")
            << ", mean colour " << fixed(blend.averageColor) << (blend.useColor ? "" : " (unused)")
            << "; threshold " << fixed(Vexlo::threshold()) << "\n";
  std::cout << "  hits " << s.hits.size() << ", misses " << s.misses.size() << ", false alarms "
            << s.falseAlarms.size() << "\n";
  // The margins: the weakest hit, and the strongest values that are not hits.
  float weakest = INFINITY;
  for (std::int64_t d : s.hitDetections)
    if (auto sample = store.getDeltaframe(analysis.getTimeForFrame(d))) weakest = std::min(weakest, blend.value(*sample));
  std::cout << "  weakest hit " << fixed(weakest);
  std::vector<std::pair<float, std::int64_t>> others;
  const std::set<std::int64_t> hit(s.hitDetections.begin(), s.hitDetections.end());
  for (const QXDeltaFrame& sample : store.deltaframeList) {
    const std::int64_t f = VexloExport::frameIndex(sample.time, analysis.fps);
    if (!hit.count(f)) others.push_back({blend.value(sample), f});
  }
  std::sort(others.rbegin(), others.rend());
  std::cout << "; strongest others:";
  for (std::size_t i = 0; i < others.size() && i < 8; ++i)
    std::cout << " " << others[i].second << "=" << fixed(others[i].first);
  std::cout << "\n";
}

std::vector<std::int64_t> parseFrames(const std::string& text) {
  std::vector<std::int64_t> frames;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data() + pos, text.data() + comma, v);
    if (r.ec == std::errc() && r.ptr == text.data() + comma) frames.push_back(v);
    pos = comma + 1;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> video, truthPath, outDir;
  std::vector<std::int64_t> extraFrames;
  std::string methods = "both";
  int threads = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "diagnose: " << arg << " wants a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--truth") truthPath = value();
    else if (arg == "--frames") extraFrames = parseFrames(value());
    else if (arg == "--method") methods = value();
    else if (arg == "--threads") threads = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--out") outDir = value();
    else if (!arg.empty() && arg[0] != '-' && !video) video = arg;
    else {
      std::cerr << "usage: diagnose VIDEO [--truth FILE.json] [--frames N,N,...] "
                   "[--method detailed|faster|both] [--threads N] [--out DIR]\n";
      return 2;
    }
  }
  if (!video) {
    std::cerr << "usage: diagnose VIDEO [--truth FILE.json] [--frames N,N,...] "
                 "[--method detailed|faster|both] [--threads N] [--out DIR]\n";
    return 2;
  }
  *video = fs::absolute(*video);
  const std::string stem = video->stem().string();
  if (!truthPath) {
    fs::path guess = *video;
    guess.replace_extension(".json");
    if (fs::exists(guess)) truthPath = guess;
  }
  if (!outDir) outDir = fs::path("/tmp/vexlo-diagnose") / stem;
  Truth truth;
  if (truthPath) truth = readTruth(*truthPath);

  XMain::markCurrentThreadAsMain();
  std::vector<Method> runs;
  const bool mt = threads > 1;
  const std::string suffix = mt ? "_mt" : "";
  if (methods == "detailed" || methods == "both")
    runs.push_back({"detailed" + suffix, VexloPrefs::Analysis::Method::detailed, mt, threads});
  if (methods == "faster" || methods == "both")
    runs.push_back({"faster" + suffix, VexloPrefs::Analysis::Method::faster, mt, threads});

  for (const Method& m : runs) {
    const std::vector<std::int64_t> detections = runSession(*video, m);
    const std::shared_ptr<QXMovieAnalysis> analysis = Vexlo::analysis();
    std::cout << stem << " [" << m.name << "]\n";
    if (!analysis || !analysis->deltaframes) {
      std::cout << "  the analysis gave no result\n";
      continue;
    }
    const Score s = score(truth, detections);
    summary(*analysis, s);
    for (std::int64_t f : s.misses) diagnoseFrame(*analysis, m, truth, f, "miss", *outDir, stem);
    // Without ground truth every reported cut is listed, as a detection.
    const char* what = truthPath ? "false-alarm" : "detection";
    for (std::int64_t f : s.falseAlarms) diagnoseFrame(*analysis, m, truth, f, what, *outDir, stem);
    for (std::int64_t f : extraFrames) diagnoseFrame(*analysis, m, truth, f, "asked", *outDir, stem);
  }
  return 0;
}
