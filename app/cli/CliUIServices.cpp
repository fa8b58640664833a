#include "app/cli/CliUIServices.h"

#include "app/cli/CliText.h"

std::string CliUIServices::alertLine(const std::string& message, const std::string& informativeText) {
  std::string line = "vexlo-cli: " + message;
  if (!informativeText.empty()) line += ": " + informativeText;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return terminalSafe(line);
}

void CliUIServices::alertOk(const std::string& message, const std::string& informativeText) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  // On a line of its own, also when a progress bar is drawn.
  std::fprintf(out_, "%s%s\n", terminal_ ? "\r\x1b[K" : "", alertLine(message, informativeText).c_str());
  std::fflush(out_);
}

int CliUIServices::alert2Buttons(const std::string& message, const std::string& informativeText,
                                 const std::string&, const std::string&) {
  alertOk(message, informativeText);
  return 1;
}

void CliUIServices::showNotification(const std::string&, const std::string&) {}
