// The headless user-interface services and the switch that replaces them.

#include "platform/kit/UIServices.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace {

// One line per message, so that a log stays one entry per alert.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

void printLine(const std::string& kind, const std::string& first, const std::string& second) {
  static std::mutex outputMutex;  // keeps lines from different threads apart
  std::lock_guard lock(outputMutex);
  std::cout << kind << ": " << oneLine(first);
  if (!second.empty()) std::cout << " \u2014 " << oneLine(second);
  std::cout << std::endl;
}

struct Installed {
  std::mutex mutex;  // guards current and everInstalled
  std::shared_ptr<UIServices> current;
  // Every service object ever installed stays alive, so a reference that uiServices()
  // handed out cannot dangle when another thread swaps the services.
  std::vector<std::shared_ptr<UIServices>> everInstalled;
};

Installed& installed() {
  static Installed* i = [] {
    auto* fresh = new Installed;  // never destroyed: services may be asked for during exit
    fresh->current = std::make_shared<UIServices>();
    fresh->everInstalled.push_back(fresh->current);
    return fresh;
  }();
  return *i;
}

}  // namespace

void UIServices::alertOk(const std::string& message, const std::string& informativeText) {
  printLine("ALERT", message, informativeText);
}

int UIServices::alert2Buttons(const std::string& message, const std::string& informativeText,
                              const std::string& button1, const std::string& button2) {
  (void)button1;
  (void)button2;
  printLine("ALERT", message, informativeText);
  return 1;  // the default button
}

void UIServices::showNotification(const std::string& title, const std::string& informativeText) {
  printLine("NOTIFICATION", title, informativeText);
}

std::optional<std::filesystem::path> UIServices::openFilePanel(
    const std::string& title, const std::string& message,
    const std::vector<std::string>& extensions,
    const std::optional<std::filesystem::path>& defaultPath) {
  (void)title;
  (void)message;
  (void)extensions;
  (void)defaultPath;
  return std::nullopt;  // nobody to ask
}

std::shared_ptr<UIServices> setUIServices(std::shared_ptr<UIServices> services) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  if (!services) services = std::make_shared<UIServices>();
  if (std::find(i.everInstalled.begin(), i.everInstalled.end(), services) == i.everInstalled.end())
    i.everInstalled.push_back(services);
  std::swap(i.current, services);
  return services;
}

UIServices& uiServices() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  return *i.current;
}

void ih_alertOk(const std::string& message, const std::string& informativeText) {
  uiServices().alertOk(message, informativeText);
}

int ih_alert2Buttons(const std::string& message, const std::string& informativeText,
                     const std::string& button1, const std::string& button2) {
  return uiServices().alert2Buttons(message, informativeText, button1, button2);
}

void QXShowNotification(const std::string& title, const std::string& informativeText) {
  uiServices().showNotification(title, informativeText);
}
