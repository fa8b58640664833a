// The headless image lookup and the switch that replaces it.

#include "platform/image/ImageLookup.h"

#include <mutex>

namespace {

struct Installed {
  std::mutex mutex;  // guards current
  std::shared_ptr<ImageLookup> current = std::make_shared<ImageLookup>();
};

Installed& installed() {
  static Installed* i = new Installed;  // never destroyed: icons may be asked for during exit
  return *i;
}

}  // namespace

std::optional<QXImage> ImageLookup::imageNamed(const std::string& name) {
  (void)name;
  return std::nullopt;
}

std::shared_ptr<ImageLookup> setImageLookup(std::shared_ptr<ImageLookup> lookup) {
  Installed& i = installed();
  if (!lookup) lookup = std::make_shared<ImageLookup>();
  std::lock_guard lock(i.mutex);
  std::swap(i.current, lookup);
  return lookup;
}

namespace Draw {

std::optional<QXImage> getImage(const std::string& name) {
  std::shared_ptr<ImageLookup> lookup;
  {
    std::lock_guard lock(installed().mutex);
    lookup = installed().current;  // held for the call: a swap meanwhile cannot free it
  }
  return lookup->imageNamed(name);
}

}  // namespace Draw
