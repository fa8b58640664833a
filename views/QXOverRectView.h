#pragma once
// Shows rectangles given in 0..1 coordinates of the view: one main rectangle and any
// number of further ones, each a QXRoundedRectangleView child. Geometry is unflipped
// (origin bottom-left); children are placed in Qt's coordinates in one place, and follow
// the view when it is resized.

#include <optional>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/kit/Geometry.h"

class QXRoundedRectangleView;

class QXOverRectView : public QWidget {
  Q_OBJECT
 public:
  explicit QXOverRectView(QWidget* parent = nullptr);

  double border() const { return border_; }
  void setBorder(double border);
  double radius() const { return radius_; }
  void setRadius(double radius);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QXRect normalizedTo1Rect() const { return normalizedTo1Rect_; }
  void setNormalizedTo1Rect(const QXRect& rect);

  void showNormalizedRect(const QXRect& rect, std::optional<double> border = {},
                          std::optional<double> radius = {}, std::optional<QColor> color = {});
  void showRect(const QXRect& boundsRect, const QXRect& innerRect, std::optional<double> border = {},
                std::optional<double> radius = {}, std::optional<QColor> color = {});
  void showCenteredRect(double ratio, double size, std::optional<QXPoint> center = {},
                        std::optional<double> border = {}, std::optional<double> radius = {},
                        std::optional<QColor> color = {});
  void addNormalizedRect(const QXRect& rect, std::optional<double> border = {},
                         std::optional<double> radius = {}, std::optional<QColor> color = {});
  void addRect(const QXRect& boundsRect, const QXRect& innerRect, std::optional<double> border = {},
               std::optional<double> radius = {}, std::optional<QColor> color = {});
  // The main rectangle in the view's own (unflipped) coordinates.
  QXRect getDrawRect() const;
  void removeRect();

  QXRoundedRectangleView* drawNormalizedRectView() const { return drawNormalizedRectView_; }
  const std::vector<QXRoundedRectangleView*>& additionalRectViewList() const { return additional_; }
  // The unflipped frame of a child rectangle view.
  QXRect frameOf(const QXRoundedRectangleView* child) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QXRoundedRectangleView* makeRectView(std::optional<double> border, std::optional<double> radius,
                                       std::optional<QColor> color);
  void place(QXRoundedRectangleView* child, const QXRect& unflipped);
  QXRect ownArea() const;

  double border_ = 1.0;
  double radius_ = 0;
  QColor color_ = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
  QXRect normalizedTo1Rect_{0, 0, 1, 1};
  QXRoundedRectangleView* drawNormalizedRectView_ = nullptr;
  std::vector<QXRoundedRectangleView*> additional_;
  std::vector<QXRect> additionalNormalized_;  // the rectangle of each additional view
};

// A QXOverRectView that keeps its frame on another view's (every 0.25 s).
class QXOverRectViewFollows : public QXOverRectView {
  Q_OBJECT
 public:
  using QXOverRectView::QXOverRectView;
  void follow(QWidget* itemToFollow);
  QWidget* itemToFollow() const { return itemToFollow_; }

 private:
  QPointer<QWidget> itemToFollow_;
  QTimer* followTimer_ = nullptr;
};
