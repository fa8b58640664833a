#include "platform/media/FrameImage.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace media {
namespace {

// True when the frame's three first planes are Y, Cb, Cr, one sample of 8 to 16 bits
// per component, little endian, not shifted: what QXPlanes reads directly.
bool isPlainPlanarYUV(const AVPixFmtDescriptor* d) {
  constexpr std::uint64_t kRejected = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL |
                                      AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                      AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER |
                                      AV_PIX_FMT_FLAG_FLOAT;
  if (!d || (d->flags & kRejected) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3)
    return false;
  const int depth = d->comp[0].depth;
  if (depth < 8 || depth > 16) return false;
  const int bytes = depth > 8 ? 2 : 1;
  for (int i = 0; i < 3; ++i) {
    const AVComponentDescriptor& c = d->comp[i];
    if (c.plane != i || c.step != bytes || c.offset != 0 || c.shift != 0 || c.depth != depth)
      return false;
  }
  return true;
}

bool isRGB24(const AVFrame* f) { return f->format == AV_PIX_FMT_RGB24; }

bool fullRangeOf(const AVFrame* f) {
  switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return f->color_range == AVCOL_RANGE_JPEG;
  }
}

QXPlanes::Matrix matrixOf(const AVFrame* f) {
  switch (f->colorspace) {
    case AVCOL_SPC_BT709:
      return QXPlanes::Matrix::BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      return QXPlanes::Matrix::BT601;
    default:
      // Untagged: HD pictures are BT.709 by convention, SD ones BT.601.
      return f->width >= 1280 || f->height > 576 ? QXPlanes::Matrix::BT709
                                                 : QXPlanes::Matrix::BT601;
  }
}

QXImage share(std::shared_ptr<AVFrame> frame, const AVPixFmtDescriptor* d) {
  auto planes = std::make_shared<QXPlanes>();
  planes->width = frame->width;
  planes->height = frame->height;
  const int count = d ? 3 : 1;
  if (d) {
    planes->layout = QXPlanes::Layout::YUV;
    planes->bitDepth = d->comp[0].depth;
    planes->log2ChromaW = d->log2_chroma_w;
    planes->log2ChromaH = d->log2_chroma_h;
    planes->fullRange = fullRangeOf(frame.get());
    planes->matrix = matrixOf(frame.get());
  } else {
    planes->layout = QXPlanes::Layout::RGB24;
  }
  for (int i = 0; i < count; ++i) {
    planes->data[i] = frame->data[i];
    planes->linesize[i] = frame->linesize[i];
  }
  planes->owner = std::move(frame);
  return QXImage::fromPlanes(std::move(planes));
}

// Rare formats (NV12, packed YUV, RGB variants, big endian...): converted once to a
// format QXPlanes reads, keeping the colour description of the source.
QXImage convert(const AVFrame* src, const AVPixFmtDescriptor* d) {
  const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
  const AVPixelFormat target = rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV444P;
  libav::SwsPtr sws(sws_getContext(src->width, src->height, AVPixelFormat(src->format),
                                   src->width, src->height, target, SWS_POINT, nullptr, nullptr,
                                   nullptr));
  if (!sws) return {};
  libav::FramePtr out = libav::makeFrame();
  if (!out) return {};
  out->format = target;
  out->width = src->width;
  out->height = src->height;
  out->color_range = fullRangeOf(src) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  out->colorspace = src->colorspace;
  if (av_frame_get_buffer(out.get(), 0) < 0) return {};
  if (sws_scale(sws.get(), src->data, src->linesize, 0, src->height, out->data, out->linesize) <=
      0)
    return {};
  std::shared_ptr<AVFrame> shared(out.release(), [](AVFrame* f) { av_frame_free(&f); });
  return rgb ? share(std::move(shared), nullptr)
             : share(std::move(shared), av_pix_fmt_desc_get(target));
}

}  // namespace

QXImage imageFromFrame(const AVFrame* frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0]) return {};
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (isPlainPlanarYUV(d) || isRGB24(frame)) {
    std::shared_ptr<AVFrame> shared = libav::shareFrame(frame);
    if (!shared) return {};
    return share(std::move(shared), isRGB24(frame) ? nullptr : d);
  }
  return convert(frame, d);
}

}  // namespace media
