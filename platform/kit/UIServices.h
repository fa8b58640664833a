#pragma once
// The user-interface services every layer may call. The defaults are headless: alerts
// are printed and answered with their default button, notifications printed.
// The desktop app installs Qt-backed services at start-up; tests install recorders.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Geometry.h"

class UIServices {
 public:
  virtual ~UIServices() = default;
  virtual void alertOk(const std::string& message, const std::string& informativeText);
  // Returns 1 for the first (default) button, 2 for the second.
  virtual int alert2Buttons(const std::string& message, const std::string& informativeText,
                            const std::string& button1, const std::string& button2);
  virtual void showNotification(const std::string& title, const std::string& informativeText);
  virtual std::optional<std::filesystem::path> openFilePanel(
      const std::string& title, const std::string& message,
      const std::vector<std::string>& extensions,
      const std::optional<std::filesystem::path>& defaultPath);
};

// Replaces the services (null restores the headless defaults); returns the previous ones.
std::shared_ptr<UIServices> setUIServices(std::shared_ptr<UIServices> services);
UIServices& uiServices();

void ih_alertOk(const std::string& message, const std::string& informativeText);
int ih_alert2Buttons(const std::string& message, const std::string& informativeText,
                     const std::string& button1, const std::string& button2);
void QXShowNotification(const std::string& title, const std::string& informativeText);
