#pragma once
// The named images of the app (our SVG drawings compiled in as Qt resources), looked up
// by the names the rest of the system uses ("ZUZIZ_PlayerIcons_00000", ...).

#include <optional>
#include <string>

#include <QIcon>

class QXImage;

namespace Images {

// The icon of that name; a null icon when there is none.
QIcon icon(const std::string& name);
bool exists(const std::string& name);
// The drawing rendered at size x size as a platform image (the kit's image lookup).
std::optional<QXImage> render(const std::string& name, int size = 48);

}  // namespace Images
