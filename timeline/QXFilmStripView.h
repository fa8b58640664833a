#pragma once
// A strip of movie thumbnails at the strip's full height, side by side from the left edge
// of the area tiled, each standing for the time its left edge stands for. The pictures come
// from a background loader and appear as they arrive; until then a slot shows the strip's
// grey ground. Geometry of the tiles is unflipped (origin bottom left).

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "platform/kit/Geometry.h"

class ThumbnailLoader;

class QXFilmStripView : public QWidget {
  Q_OBJECT
 public:
  struct Tile {
    QXRect frame;
    double time = 0;
    QImage image;  // null until it has arrived
  };

  explicit QXFilmStripView(QWidget* parent = nullptr);
  ~QXFilmStripView() override;

  // The movie, the span the strip's width shows, and the pictures' width over height as
  // shown (0 or below: no pictures). Drops the tiles and pictures of the movie before.
  void setMovie(const std::optional<std::filesystem::path>& asset,
                const std::optional<QXTimeRange>& range, double displayRatio);
  const std::optional<std::filesystem::path>& asset() const { return asset_; }
  const std::optional<QXTimeRange>& range() const { return range_; }

  // range.i + x / width * range length; range.i without a width, 0 without a range.
  double timeForX(double x) const;
  // Lays the thumbnails over rect (this view's coordinates); the same rect twice does nothing.
  void tile(const QXRect& rect);
  const std::vector<Tile>& tiles() const { return tiles_; }
  std::optional<QXRect> previousRect() const { return previousRect_; }
  // Pictures that have arrived on the current tiles.
  int picturesShown() const;

 signals:
  void pictureArrived();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void deliver(double time, const QImage& image);

  std::optional<std::filesystem::path> asset_;
  std::optional<QXTimeRange> range_;
  double displayRatio_ = 0;
  std::optional<QXRect> previousRect_;
  std::vector<Tile> tiles_;
  std::unique_ptr<ThumbnailLoader> loader_;
};
