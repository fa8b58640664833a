#include "timeline/QXSubsamples.h"

#include <cmath>

#include "platform/kit/Audio.h"
#include "platform/kit/Dispatch.h"
#include "platform/media/AudioMeans.h"

struct QXSubsamples::State {
  int reductionFactor = 300;
  int audioFrequency = 0;
  Callback callback;
  mutable std::mutex mutex;  // guards subsamples and mipMaps (written on the loading thread)
  std::optional<std::vector<float>> subsamples;
  std::vector<MipMap> mipMaps;
};

QXSubsamples::QXSubsamples(int reductionFactor)
    : reductionFactor_(std::max(reductionFactor, 1)),
      timeUnit_(1.0 / double(reductionFactor_)),
      state_(std::make_shared<State>()) {
  state_->reductionFactor = reductionFactor_;
}

QXSubsamples::QXSubsamples(const std::filesystem::path& url, int reductionFactor,
                           Callback callback)
    : QXSubsamples(reductionFactor) {
  audioFrequency_ = QXAudioFile::getFrequency(url);
  if (!audioFrequency_) return;
  state_->audioFrequency = *audioFrequency_;
  state_->callback = std::move(callback);
  // The job holds the state, so an owner that goes away early does not pull it away.
  Queue::execute(false, [state = state_, url] { load(state, url, nullptr); });
}

QXSubsamples::QXSubsamples(std::vector<float> subsamples, int reductionFactor, int audioFrequency)
    : QXSubsamples(reductionFactor) {
  audioFrequency_ = audioFrequency;
  state_->audioFrequency = audioFrequency;
  state_->subsamples = std::move(subsamples);
  buildPyramid(*state_);
}

QXSubsamples::~QXSubsamples() = default;

std::shared_ptr<QXSubsamples> QXSubsamples::loadNow(const std::filesystem::path& url,
                                                    int reductionFactor,
                                                    const std::atomic<bool>* cancel) {
  auto made = std::shared_ptr<QXSubsamples>(new QXSubsamples(reductionFactor));
  made->audioFrequency_ = QXAudioFile::getFrequency(url);
  if (!made->audioFrequency_) return made;
  made->state_->audioFrequency = *made->audioFrequency_;
  load(made->state_, url, cancel);
  return made;
}

void QXSubsamples::load(const std::shared_ptr<State>& state, const std::filesystem::path& url,
                        const std::atomic<bool>* cancel) {
  // Reduced while reading (absolute values, mean of each group): the samples themselves
  // are never held as a whole.
  const int group = state->audioFrequency / state->reductionFactor;
  std::optional<std::vector<float>> means = media::readAbsoluteMeans(url, group, cancel);
  {
    std::lock_guard lock(state->mutex);
    state->subsamples = std::move(means).value_or(std::vector<float>{});
  }
  if (state->callback) state->callback();
  if (cancel && cancel->load()) return;
  buildPyramid(*state);
  if (state->callback) state->callback();
}

void QXSubsamples::buildPyramid(State& state) {
  std::vector<MipMap> levels;
  {
    std::lock_guard lock(state.mutex);
    if (!state.subsamples || state.audioFrequency <= 0) return;
    double w = double(state.reductionFactor) / double(state.audioFrequency);
    levels.push_back({*state.subsamples, w});
  }
  while (levels.back().samples.size() >= 2) {
    const double w = levels.back().sampleWidth * 2;
    levels.push_back({ArrayUtils::downsample(levels.back().samples, 2), w});
  }
  std::lock_guard lock(state.mutex);
  state.mipMaps = std::move(levels);
}

std::optional<std::vector<float>> QXSubsamples::subsamples() const {
  std::lock_guard lock(state_->mutex);
  return state_->subsamples;
}

std::vector<QXSubsamples::MipMap> QXSubsamples::mipMaps() const {
  std::lock_guard lock(state_->mutex);
  return state_->mipMaps;
}

bool QXSubsamples::isLoaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->subsamples.has_value();
}

int QXSubsamples::chooseLevel(double width) const {
  std::lock_guard lock(state_->mutex);
  const std::vector<MipMap>& levels = state_->mipMaps;
  if (levels.empty()) return 0;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i)
    if (width < levels[i + 1].sampleWidth) return int(i);
  return int(levels.size()) - 1;
}

std::optional<float> QXSubsamples::getSample(double time, std::optional<double> width) const {
  if (!std::isfinite(time)) return std::nullopt;
  const int level = width ? chooseLevel(*width) : 0;
  std::lock_guard lock(state_->mutex);
  if (!state_->subsamples || state_->subsamples->empty()) return std::nullopt;
  const double k = std::floor(time * double(reductionFactor_));
  if (k < 0 || k >= double(state_->subsamples->size())) return std::nullopt;
  if (!width) return (*state_->subsamples)[std::size_t(k)];
  if (state_->mipMaps.empty()) return std::nullopt;
  const MipMap& m = state_->mipMaps[std::size_t(level)];
  const double j = std::floor(time * m.sampleWidth);
  if (j < 0 || j >= double(m.samples.size())) return std::nullopt;
  return m.samples[std::size_t(j)];
}
