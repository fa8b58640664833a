/*
 * Accepts drags of local files whose lower-cased suffix is in extensions_. It lights the dashed
 * box while such a drag hovers and passes the accepted paths to the callback on release.
 * acceptedPaths is the one filter, used on entering and again on dropping, and paintEvent draws
 * from hot_.
 */
#include "views/QXAnimDragArea.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "views/Theme.h"
#include "views/Images.h"

QXAnimDragArea::QXAnimDragArea(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void QXAnimDragArea::setAcceptedFileTypes(const std::vector<std::string>& extensions) {
  extensions_ = extensions;
}

std::vector<std::string> QXAnimDragArea::acceptedPaths(const QMimeData* mime) const {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // Cameras write upper-case extensions (CLIP.MOV): compare without case.
    const std::string suffix = QFileInfo(path).suffix().toLower().toStdString();
    for (const std::string& e : extensions_) {
      if (suffix == e) {
        paths.push_back(path.toStdString());
        // The break adds each path once, even if extensions_ lists its suffix twice.
        break;
      }
    }
  }
  return paths;
}

void QXAnimDragArea::drop(const std::vector<std::string>& paths) {
  if (!paths.empty() && callback_) callback_(paths);
}

void QXAnimDragArea::dragEnterEvent(QDragEnterEvent* event) {
  // An ignored enter gets no further drag events, so hot_ is only set for a drag that can be
  // dropped.
  if (acceptedPaths(event->mimeData()).empty()) return event->ignore();
  hot_ = true;
  update();
  event->acceptProposedAction();
}

void QXAnimDragArea::dragLeaveEvent(QDragLeaveEvent*) {
  hot_ = false;
  update();
}

void QXAnimDragArea::dropEvent(QDropEvent* event) {
  // A drop ends the drag without a dragLeaveEvent, so the highlight is cleared here first.
  hot_ = false;
  update();
  const std::vector<std::string> paths = acceptedPaths(event->mimeData());
  if (paths.empty()) return event->ignore();
  event->acceptProposedAction();
  drop(paths);
}

void QXAnimDragArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Theme::pane());
  const QRectF box = QRectF(rect()).adjusted(24, 24, -24, -24);
  QPen pen(hot_ ? Theme::accent() : QColor(0x55, 0x55, 0x55));
  pen.setWidthF(2);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawRoundedRect(box, 12, 12);
  const QIcon icon = Images::icon("Vexlo_Drop");
  const int size = 48;
  const QPointF c = box.center();
  // The icon sits above the centre with an 8-pixel gap; the two text lines go below it.
  if (!icon.isNull()) icon.paint(&painter, QRect(int(c.x()) - size / 2, int(c.y()) - size - 8, size, size));
  painter.setPen(hot_ ? Theme::accent() : Theme::text());
  QFont font = painter.font();
  font.setPointSize(font.pointSize() + 3);
  painter.setFont(font);
  painter.drawText(QRectF(box.left(), c.y() + 4, box.width(), 28), Qt::AlignCenter,
                   QStringLiteral("Drop a video here"));
  painter.setPen(Theme::secondaryText());
  // Undoes the +3 above, back to the base size for the hint line.
  font.setPointSize(font.pointSize() - 3);
  painter.setFont(font);
  painter.drawText(QRectF(box.left(), c.y() + 34, box.width(), 24), Qt::AlignCenter,
                   QStringLiteral(".mov  .mp4  .mpeg4  .m4v   —   or File ▸ Open (Ctrl+O)"));
}
