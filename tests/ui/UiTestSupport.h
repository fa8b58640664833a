#pragma once
// What the desktop layer's tests share: the QApplication (made by the test main, on the
// offscreen platform), an event pump, and a recorder of alerts and notifications installed
// in place of the dialogs, which nobody could answer in a headless run.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kit/UIServices.h"

#include <ostream>

#include <QString>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

// Runs the GUI thread's events until pred is true or the time is up; returns pred().
bool pumpUntil(const std::function<bool()>& pred, double seconds = 10);
// Runs the events for a while.
void pumpFor(double seconds);

struct Alert {
  std::string message, text;
};

class RecordingServices : public UIServices {
 public:
  void alertOk(const std::string& message, const std::string& informativeText) override;
  int alert2Buttons(const std::string& message, const std::string& informativeText,
                    const std::string& button1, const std::string& button2) override;
  void showNotification(const std::string& title, const std::string& informativeText) override;

  // The button alert2Buttons answers with (1 first, 2 second).
  void setAnswer(int answer) { answer_ = answer; }
  std::vector<Alert> alerts() const;
  std::vector<Alert> notifications() const;
  void clear();

 private:
  mutable std::mutex mutex_;  // guards alerts_ and notifications_
  std::vector<Alert> alerts_;
  std::vector<Alert> notifications_;
  std::atomic<int> answer_{1};
};

// Installs a fresh recorder for the test (and the session reset); the previous services
// come back when it goes.
class ServicesScope {
 public:
  ServicesScope();
  ~ServicesScope();
  RecordingServices& services() { return *services_; }

 private:
  std::shared_ptr<RecordingServices> services_;
  std::shared_ptr<UIServices> previous_;
};

// A scratch folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes a small video with the ffmpeg command (for shapes the fixture tool does not
// write); false when ffmpeg fails.
bool makeVideo(const std::vector<std::string>& ffmpegArgs, const std::filesystem::path& out);

}  // namespace uitest
