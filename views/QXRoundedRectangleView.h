#pragma once
// A rectangle outline with a corner radius, a border width and a colour.

#include <QColor>
#include <QWidget>

class QXRoundedRectangleView : public QWidget {
  Q_OBJECT
 public:
  explicit QXRoundedRectangleView(QWidget* parent = nullptr);

  double radius() const { return radius_; }
  void setRadius(double radius);
  double border() const { return border_; }
  void setBorder(double border);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_ = 0;
  double border_ = 1;
  QColor color_ = Qt::white;
};
