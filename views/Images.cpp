/*
 * Finds SVG drawings compiled in as :/icons/<name>.svg and registers the resources once before any
 * lookup. render() rasterises a drawing onto an opaque dark background and copies it into a tight
 * RGB buffer for QXImage.
 */
#include "views/Images.h"

#include <vector>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/image/QXImage.h"

// The resources of a static library are registered by hand, once.
static void registerResources() { Q_INIT_RESOURCE(icons); }

namespace Images {
namespace {

void ensureResources() {
  // A function-local static runs the registration exactly once, even under concurrent first calls.
  static const bool registered = (registerResources(), true);
  (void)registered;
}

QString resourcePath(const std::string& name) {
  return QStringLiteral(":/icons/") + QString::fromStdString(name) + QStringLiteral(".svg");
}

}  // namespace

bool exists(const std::string& name) {
  ensureResources();
  return !name.empty() && QFile::exists(resourcePath(name)); }

QIcon icon(const std::string& name) {
  if (!exists(name)) return {};
  return QIcon(resourcePath(name));
}

std::optional<QXImage> render(const std::string& name, int size) {
  if (!exists(name) || size < 1) return std::nullopt;
  QSvgRenderer renderer(resourcePath(name));
  if (!renderer.isValid()) return std::nullopt;
  QImage image(size, size, QImage::Format_RGB888);
  image.fill(QColor(0x1f, 0x1f, 0x1f));
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  // QImage pads each scan line to 4 bytes (size 5 gives 15 bytes of pixels in a 16-byte line), so
  // rows are copied one by one into an unpadded buffer.
  std::vector<std::uint8_t> rgb(std::size_t(size) * std::size_t(size) * 3);
  for (int y = 0; y < size; ++y) {
    const uchar* line = image.constScanLine(y);
    std::copy(line, line + size * 3, rgb.begin() + std::ptrdiff_t(y) * size * 3);
  }
  return QXImage::fromRGB(size, size, std::move(rgb));
}

}  // namespace Images
