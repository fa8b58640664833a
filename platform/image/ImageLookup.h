#pragma once
// Images looked up by name (the desktop app's icons: "ZUZIZ_PlayerIcons_00000", ...). The
// headless lookup has no images; the desktop app installs one that draws its icons.

#include <memory>
#include <optional>
#include <string>

#include "platform/image/QXImage.h"

class ImageLookup {
 public:
  virtual ~ImageLookup() = default;
  // Absent when there is no image of that name.
  virtual std::optional<QXImage> imageNamed(const std::string& name);
};

// Replaces the lookup (null restores the headless one); returns the previous one.
std::shared_ptr<ImageLookup> setImageLookup(std::shared_ptr<ImageLookup> lookup);

namespace Draw {
std::optional<QXImage> getImage(const std::string& name);
}
