#pragma once
// The user-interface services of vexlo-cli: alerts become one line on standard error
// (answered with their default button), notifications are left out (the results are
// printed instead), and there is nobody to ask for a file. Standard output stays free for
// the results.

#include <cstdio>
#include <mutex>

#include "platform/kit/UIServices.h"

class CliUIServices : public UIServices {
 public:
  CliUIServices(bool quiet, bool terminal, std::FILE* out = stderr)
      : quiet_(quiet), terminal_(terminal), out_(out) {}

  void alertOk(const std::string& message, const std::string& informativeText) override;
  int alert2Buttons(const std::string& message, const std::string& informativeText,
                    const std::string& button1, const std::string& button2) override;
  void showNotification(const std::string& title, const std::string& informativeText) override;

  // "Warning: The first step did not produce results. It may ..." on one line.
  static std::string alertLine(const std::string& message, const std::string& informativeText);

 private:
  const bool quiet_;
  const bool terminal_;  // clear a progress bar line before writing
  std::FILE* const out_;
  std::mutex mutex_;  // keeps lines from different threads apart
};
