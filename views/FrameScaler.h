#pragma once
// Converts a decoded video frame straight to a picture of the size it is shown at, in one
// libswscale pass (never pixel by pixel). Keeps its conversion context between frames of
// the same shape.

#include <QImage>

struct AVFrame;
struct SwsContext;

class FrameScaler {
 public:
  FrameScaler() = default;
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // The frame scaled to width x height as 32-bit RGB; a null image when the frame has no
  // picture, the size is below 1 or the format cannot be converted.
  QImage scale(const AVFrame* frame, int width, int height);

 private:
  SwsContext* context_ = nullptr;
};
