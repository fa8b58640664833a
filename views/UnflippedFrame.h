#pragma once
// Child widgets placed by an unflipped frame (origin bottom-left, y upwards) in their
// parent's coordinates: the one conversion to Qt's top-left origin, and the frame kept so
// that the child can be placed again when the parent's height changes.

#include <QRectF>

#include "platform/kit/Geometry.h"

class QWidget;

namespace UnflippedFrame {

// The Qt rectangle (y from the top) of an unflipped rectangle inside a parent of that height.
QRectF toQt(const QXRect& frame, double parentHeight);

// Places the child at the frame in its parent (without a parent only x and the size count),
// edges rounded to whole pixels and a non-empty side at least one pixel, so that a band of a
// point stays visible. The frame is stored on the child for frameOf().
void place(QWidget* child, const QXRect& frame);

// The frame last given to place(); an empty rectangle for a child never placed.
QXRect frameOf(const QWidget* child);

}  // namespace UnflippedFrame
