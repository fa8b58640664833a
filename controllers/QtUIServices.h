#pragma once
// The UI services of the desktop app: Qt dialogs for alerts and the open panel, desktop
// notifications over D-Bus (org.freedesktop.Notifications, a line on standard output when
// no session bus offers them), images from our resources, and the main-thread executor
// that posts XMain's blocks to Qt's GUI thread.

#include "platform/image/ImageLookup.h"
#include "platform/kit/UIServices.h"

class QtUIServices : public UIServices {
 public:
  void alertOk(const std::string& message, const std::string& informativeText) override;
  int alert2Buttons(const std::string& message, const std::string& informativeText,
                    const std::string& button1, const std::string& button2) override;
  void showNotification(const std::string& title, const std::string& informativeText) override;
  std::optional<std::filesystem::path> openFilePanel(
      const std::string& title, const std::string& message,
      const std::vector<std::string>& extensions,
      const std::optional<std::filesystem::path>& defaultPath) override;
};

// The icons of our resources, drawn on the GUI thread.
class QtImageLookup : public ImageLookup {
 public:
  std::optional<QXImage> imageNamed(const std::string& name) override;
};

namespace QtServices {
// Marks the calling (GUI) thread as main, posts XMain's blocks to it and installs
// QtUIServices. Call once the QApplication exists, before anything can post.
void install();
// Removes the executor, the services and the lookup (before the QApplication goes).
void uninstall();
}  // namespace QtServices
