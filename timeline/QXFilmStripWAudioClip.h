#pragma once
// The timeline's clip of a movie: the film strip along the top (filmStripPercentage of the
// height) and the waveform along the bottom (the rest), both across the full width.

#include <filesystem>
#include <memory>
#include <optional>

#include <QWidget>

#include "platform/kit/Geometry.h"

class QXFilmStripView;
class QXSubsamples;
class QXWaveformView;

class QXFilmStripWAudioClip : public QWidget {
  Q_OBJECT
 public:
  explicit QXFilmStripWAudioClip(QWidget* parent = nullptr);

  // The movie spanning range (none: an empty clip), its pictures' width over height as
  // shown, and the start timecode kept for whoever shows times.
  void setMovie(const std::optional<std::filesystem::path>& asset,
                const std::optional<QXTimeRange>& range, double displayRatio,
                double videoStartTime = 0);
  void setSubsamples(std::shared_ptr<const QXSubsamples> subsamples);

  const std::optional<std::filesystem::path>& asset() const { return asset_; }
  const std::optional<QXTimeRange>& range() const { return range_; }
  double filmStripPercentage() const { return filmStripPercentage_; }
  double videoStartTime() const { return videoStartTime_; }
  QXWaveformView* waveformView() const { return waveformView_; }
  QXFilmStripView* filmstripView() const { return filmstripView_; }

  // The media time under a pointer at x in the parent's coordinates, clamped to the range;
  // 0 without a range.
  double timeAt(double xInParent) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutChildren();

  std::optional<std::filesystem::path> asset_;
  std::optional<QXTimeRange> range_;
  double filmStripPercentage_ = 0.75;
  double videoStartTime_ = 0;
  QXWaveformView* waveformView_ = nullptr;
  QXFilmStripView* filmstripView_ = nullptr;
};
