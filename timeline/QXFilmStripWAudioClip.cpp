#include "timeline/QXFilmStripWAudioClip.h"

#include <algorithm>
#include <cmath>

#include "timeline/QXFilmStripView.h"
#include "timeline/QXSubsamples.h"
#include "timeline/QXWaveformView.h"

QXFilmStripWAudioClip::QXFilmStripWAudioClip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  waveformView_ = new QXWaveformView(this);
  filmstripView_ = new QXFilmStripView(this);
  layoutChildren();
}

void QXFilmStripWAudioClip::setMovie(const std::optional<std::filesystem::path>& asset,
                                     const std::optional<QXTimeRange>& range,
                                     double displayRatio, double videoStartTime) {
  asset_ = asset;
  range_ = range;
  videoStartTime_ = videoStartTime;
  waveformView_->setAsset(asset);
  waveformView_->setRange(range);
  waveformView_->setSubsamples(nullptr);
  filmstripView_->setMovie(asset, range, displayRatio);
}

void QXFilmStripWAudioClip::setSubsamples(std::shared_ptr<const QXSubsamples> subsamples) {
  waveformView_->setSubsamples(std::move(subsamples));
}

double QXFilmStripWAudioClip::timeAt(double xInParent) const {
  if (!range_) return 0;
  if (width() <= 0) return range_->i;
  const double t = range_->i + ((xInParent - x()) / double(width())) * range_->length();
  return std::clamp(t, range_->i, range_->o);
}

void QXFilmStripWAudioClip::resizeEvent(QResizeEvent*) { layoutChildren(); }

void QXFilmStripWAudioClip::layoutChildren() {
  // The strip along the top edge, the waveform under it (Qt's y grows downwards).
  const int h = height();
  const int strip = int(std::lround(h * filmStripPercentage_));
  filmstripView_->setGeometry(0, 0, width(), strip);
  waveformView_->setGeometry(0, strip, width(), h - strip);
}
