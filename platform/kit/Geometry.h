#pragma once
// Value types shared by every layer. View geometry is unflipped: origin at the
// bottom left, y upwards. A rectangle "normalised to 1" gives origin and size as
// fractions of a reference rectangle.

#include <cstdint>

struct QXPoint {
  double x = 0, y = 0;
  bool operator==(const QXPoint&) const = default;
};

struct QXSize {
  double width = 0, height = 0;
  bool operator==(const QXSize&) const = default;
};

struct QXRect {
  QXPoint origin;
  QXSize size;
  QXRect() = default;
  QXRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  bool operator==(const QXRect&) const = default;
};

// Times i (in) and o (out) in seconds.
struct QXTimeRange {
  double i = 0, o = 0;
  double length() const { return o - i; }
  bool operator==(const QXTimeRange&) const = default;
};

struct QXFloatRange {
  float i = 0, o = 0;
  float length() const { return o - i; }
  bool operator==(const QXFloatRange&) const = default;
};

// A colour from 0..255 components (alpha 0..1).
struct QXColor {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const QXColor&) const = default;
  static QXColor highlightAmber() { return {255, 192, 0, 1}; }
};
