#pragma once
// A plain bar of one colour: the play-head marker over the difference graph and the band
// of the threshold view. Its frame is unflipped, in the parent's coordinates; the bar keeps
// it and is placed again when the parent is resized, so a bar anchored at the bottom stays
// there.

#include <QColor>
#include <QWidget>

#include "platform/kit/Geometry.h"

class QXHistogramBarView : public QWidget {
  Q_OBJECT
 public:
  // Made only with a frame and a colour together; shown at once when it has a parent.
  QXHistogramBarView(const QXRect& frame, const QColor& color, QWidget* parent = nullptr);

  QColor color() const { return color_; }
  // Takes effect at once (the bar is repainted before this returns).
  void setColor(const QColor& color);

  QXRect frame() const { return frame_; }
  void setFrame(const QXRect& frame);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchParent();

  QColor color_ = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
  QXRect frame_;
};
