#include "views/QXHistogramBarView.h"

#include <QEvent>
#include <QPainter>

#include "views/UnflippedFrame.h"

QXHistogramBarView::QXHistogramBarView(const QXRect& frame, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  watchParent();
  setFrame(frame);
  if (parent) show();
}

void QXHistogramBarView::setColor(const QColor& color) {
  color_ = color;
  repaint();
}

void QXHistogramBarView::setFrame(const QXRect& frame) {
  frame_ = frame;
  UnflippedFrame::place(this, frame_);
}

void QXHistogramBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}

bool QXHistogramBarView::event(QEvent* event) {
  if (event->type() == QEvent::ParentAboutToChange && parentWidget())
    parentWidget()->removeEventFilter(this);
  if (event->type() == QEvent::ParentChange) {
    watchParent();
    UnflippedFrame::place(this, frame_);
  }
  return QWidget::event(event);
}

void QXHistogramBarView::watchParent() {
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

bool QXHistogramBarView::eventFilter(QObject* watched, QEvent* event) {
  // Qt keeps a child's distance from the top; the frame is measured from the bottom.
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    UnflippedFrame::place(this, frame_);
  return false;
}
