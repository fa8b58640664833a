#pragma once
// A graph drawn column by column into an image of device pixels and handed to the painter
// once. Qt's raster engine splits a filled rectangle into one span a row and gives large
// span counts to its thread pool, so a thousand tall one-pixel columns drawn one by one cost
// a thread hand-off each; written here they cost one pass over the pixels.

#include <QColor>
#include <QImage>

class ColumnStrip {
 public:
  // columns x height device pixels, transparent.
  ColumnStrip(int columns, int height);

  int columns() const { return image_.width(); }
  int height() const { return image_.height(); }

  // Paints column c from the bottom up to `top` pixels over what is there (source over);
  // a fractional top pixel is covered by its fraction. Outside the strip: clipped.
  void fillColumn(int c, double top, const QColor& color);

  // The image, to be drawn at the view's origin with the given pixels per point.
  const QImage& image(double devicePixelRatio);

 private:
  QImage image_;
};
