#include "analysis/CandidatePictures.h"

CandidatePictures::CandidatePictures(std::size_t budgetBytes) : budget_(budgetBytes) {}

std::size_t CandidatePictures::bytesOf(const QXImage& image) {
  // The store holds thumbnails in 4:2:0 (QXThumbnail.h): a luma plane and two quarter
  // chroma planes.
  if (image.isNull()) return 0;
  const auto w = std::size_t(image.width()), h = std::size_t(image.height());
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

bool CandidatePictures::wouldKeep(float difference) const {
  std::lock_guard lock(mutex_);
  // Room for a 16:9 pair at the size the analysis keeps, or a weaker pair to make way.
  constexpr std::size_t kPairBytes = 2 * (128 * 72 + 2 * 64 * 36);
  if (bytes_ + kPairBytes <= budget_) return true;
  return !ranked_.empty() && ranked_.begin()->first < difference;
}

bool CandidatePictures::has(std::int64_t frame) const {
  std::lock_guard lock(mutex_);
  return pictures_.count(frame) > 0;
}

bool CandidatePictures::hold(std::int64_t frame, const QXImage& image) {
  auto it = pictures_.find(frame);
  if (it == pictures_.end()) {
    if (image.isNull()) return false;
    it = pictures_.emplace(frame, Held{image, 0}).first;
    bytes_ += bytesOf(image);
  }
  ++it->second.pairs;
  return true;
}

void CandidatePictures::release(std::int64_t frame) {
  const auto it = pictures_.find(frame);
  if (it == pictures_.end() || --it->second.pairs > 0) return;
  bytes_ -= bytesOf(it->second.image);
  pictures_.erase(it);
}

void CandidatePictures::keep(std::int64_t first, float difference, const QXImage& before,
                             const QXImage& after) {
  std::lock_guard lock(mutex_);
  auto [it, added] = pairs_.try_emplace(first);
  Pair& pair = it->second;
  if (added) {
    pair.difference = difference;
    ranked_.emplace(difference, first);
  }
  // A pair kept already only takes the pictures it lacked.
  const QXImage* images[2] = {&before, &after};
  for (int k = 0; k < 2; ++k)
    if (!pair.holds[k]) pair.holds[k] = hold(first + k, *images[k]);
  // The weakest pairs go first; the new one too when it is the weakest.
  while (bytes_ > budget_ && !ranked_.empty()) {
    const std::int64_t weakest = ranked_.begin()->second;
    ranked_.erase(ranked_.begin());
    const Pair gone = pairs_.at(weakest);
    pairs_.erase(weakest);
    for (int k = 0; k < 2; ++k)
      if (gone.holds[k]) release(weakest + k);
  }
}

std::optional<QXImage> CandidatePictures::picture(std::int64_t frame) const {
  std::lock_guard lock(mutex_);
  const auto it = pictures_.find(frame);
  if (it == pictures_.end()) return std::nullopt;
  return it->second.image;
}

std::size_t CandidatePictures::count() const {
  std::lock_guard lock(mutex_);
  return pictures_.size();
}

std::size_t CandidatePictures::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}
