#pragma once
// The analysis-rectangle editor laid over the video: knows where the picture lies inside
// it (fitted with its aspect kept), turns a press-drag-release into a rectangle clipped to
// the picture, shows it through a QXOverRectView and gives it in 0..1 coordinates of the
// picture. The model is in unflipped coordinates (origin bottom-left); Qt's pointer
// positions are converted once, where they arrive.

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "platform/kit/Geometry.h"

class QXOverRectView;

class QXDrawRect : public QWidget {
  Q_OBJECT
 public:
  explicit QXDrawRect(QWidget* parent = nullptr, const QColor& color = Qt::white);

  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // Fits a picture of that width over height into the editor.
  void setRatio(double ratio);
  std::optional<QXRect> boundRect() const { return boundRect_; }

  // The pointer events of the model, in the editor's unflipped coordinates.
  void mouseDownAt(QXPoint p);
  void mouseMovedAt(QXPoint p);
  void mouseUpAt(QXPoint p);
  bool dragging() const { return dragging_; }

  // The drag's rectangle with both corners held inside the picture (never of negative size).
  QXRect getDrawnRect() const;
  QXRect getSelection() const;
  QXRect getNormalizedSelection() const;
  // Whether a drawn rectangle covers some of the picture (at least two points each way);
  // the one to analyse in 0..1 of the picture, none for the whole picture.
  bool hasSelection() const;
  std::optional<QXRect> analysisSelection() const;
  void updateOverlay();
  // Back to no rectangle: the outline around the whole editor.
  void clearSelection();

  QXOverRectView* viwRect() const { return viwRect_; }
  QXRect frame() const { return QXRect(0, 0, width(), height()); }

  // Called after every move of a drag (the pane publishes the rectangle then), and when a
  // double click, or a release with nothing of the picture inside, clears the selection.
  std::function<void()> onDrag;
  std::function<void()> onClear;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupOverlay();
  QXPoint unflipped(const QPointF& qtPoint) const;

  QXOverRectView* viwRect_ = nullptr;
  std::optional<QXRect> boundRect_;
  QColor color_;
  QXPoint originPoint_;                  // the moving corner of a drag
  std::optional<QXPoint> currentPoint_;  // the fixed corner (the press)
  bool dragging_ = false;
  std::optional<double> ratio_;          // kept so a resize refits the picture
};
