#pragma once
// The filled waveform of a movie's audio over a time range: one closed path from the
// baseline up to twice each point's amplitude (clipped at the top), silence until the
// subsamples have loaded.

#include <filesystem>
#include <memory>
#include <optional>

#include <QWidget>

#include "platform/kit/Geometry.h"
#include "timeline/QXSubsamples.h"

class QXWaveformView : public QWidget {
  Q_OBJECT
 public:
  explicit QXWaveformView(QWidget* parent = nullptr);

  void setAsset(const std::optional<std::filesystem::path>& asset) { asset_ = asset; }
  const std::optional<std::filesystem::path>& asset() const { return asset_; }
  void setRange(const std::optional<QXTimeRange>& range);
  const std::optional<QXTimeRange>& range() const { return range_; }
  // The amplitudes to draw (none: nothing drawn); repaints.
  void setSubsamples(std::shared_ptr<const QXSubsamples> subsamples);
  const std::shared_ptr<const QXSubsamples>& subsamples() const { return subsamples_; }

  // The heights (points, from the baseline) drawn at each point of a width w and height h:
  // what paintEvent fills. Empty without subsamples or range.
  std::vector<double> heights(int w, double h) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::filesystem::path> asset_;
  std::optional<QXTimeRange> range_;
  std::shared_ptr<const QXSubsamples> subsamples_;
};
