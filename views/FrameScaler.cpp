/*
 * Holds one libswscale context that scale() reuses while the frame's size and format and the
 * target size stay the same. Each call converts a decoded frame into a newly allocated 32-bit
 * QImage in a single sws_scale call.
 */
#include "views/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

FrameScaler::~FrameScaler() { sws_freeContext(context_); }

QImage FrameScaler::scale(const AVFrame* frame, int width, int height) {
  if (!frame || frame->width < 1 || frame->height < 1 || width < 1 || height < 1) return {};
  // Bilinear down to the widget: sharp enough for judging a picture, cheap at 1080p.
  context_ = sws_getCachedContext(context_, frame->width, frame->height, AVPixelFormat(frame->format),
                                  width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
  if (!context_) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
  // The image is the only destination plane; sws_scale returns the rows written, and 0 or less
  // means the conversion failed.
  const int rows = sws_scale(context_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  if (rows <= 0) return {};
  return image;
}
