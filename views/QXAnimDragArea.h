#pragma once
// The drop target shown while no movie is open: a dashed frame that lights up in the
// accent while a file it accepts is dragged over it.

#include <functional>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

class QMimeData;

class QXAnimDragArea : public QWidget {
  Q_OBJECT
 public:
  using DropCallback = std::function<void(const std::vector<std::string>& paths)>;

  explicit QXAnimDragArea(QWidget* parent = nullptr);

  void setAcceptedFileTypes(const std::vector<std::string>& extensions);
  void setDropCallback(DropCallback callback) { callback_ = std::move(callback); }

  // The local files of a drag (text/uri-list) whose extension is accepted, in order.
  std::vector<std::string> acceptedPaths(const QMimeData* mime) const;
  // Hands the paths to the callback (what a drop does).
  void drop(const std::vector<std::string>& paths);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::vector<std::string> extensions_;
  DropCallback callback_;
  bool hot_ = false;
};
