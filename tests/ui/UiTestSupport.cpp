#include "UiTestSupport.h"

#include <cstdlib>
#include <unistd.h>
#include <random>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "controllers/QtUIServices.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Files.h"

namespace uitest {

bool pumpUntil(const std::function<bool()>& pred, double seconds) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > seconds * 1000) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pumpFor(double seconds) {
  pumpUntil([] { return false; }, seconds);
}

void RecordingServices::alertOk(const std::string& message, const std::string& informativeText) {
  std::lock_guard lock(mutex_);
  alerts_.push_back({message, informativeText});
}

int RecordingServices::alert2Buttons(const std::string& message, const std::string& informativeText,
                                     const std::string&, const std::string&) {
  std::lock_guard lock(mutex_);
  alerts_.push_back({message, informativeText});
  return answer_.load();
}

void RecordingServices::showNotification(const std::string& title, const std::string& informativeText) {
  std::lock_guard lock(mutex_);
  notifications_.push_back({title, informativeText});
}

std::vector<Alert> RecordingServices::alerts() const {
  std::lock_guard lock(mutex_);
  return alerts_;
}

std::vector<Alert> RecordingServices::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

void RecordingServices::clear() {
  std::lock_guard lock(mutex_);
  alerts_.clear();
  notifications_.clear();
}

ServicesScope::ServicesScope() : services_(std::make_shared<RecordingServices>()) {
  Vexlo::resetForTests();
  previous_ = setUIServices(services_);
}

ServicesScope::~ServicesScope() {
  Vexlo::resetForTests();
  // Blocks posted by the test's workers run before the services go.
  pumpFor(0.05);
  setUIServices(previous_);
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("vexlo-ui-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool makeVideo(const std::vector<std::string>& ffmpegArgs, const std::filesystem::path& out) {
  std::vector<std::string> args = {"-v", "error", "-y"};
  args.insert(args.end(), ffmpegArgs.begin(), ffmpegArgs.end());
  args.push_back(out.string());
  return shell("/usr/bin/ffmpeg", args, true).exitStatus == 0 && std::filesystem::exists(out);
}

}  // namespace uitest

namespace {
QtMessageHandler gPreviousHandler = nullptr;
// The offscreen platform warns about window features it does not have; the rest passes.
void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (gPreviousHandler) gPreviousHandler(type, context, text);
}
}  // namespace

int main(int argc, char** argv) {
  // Headless by default; a developer may watch the tests with QT_QPA_PLATFORM=xcb.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings of the window (QSettings) and the preference store go to a scratch home.
  // One scratch home per process: CTest runs the cases of this executable in parallel.
  const std::string home =
      (std::filesystem::temp_directory_path() / ("vexlo-ui-tests-home-" + std::to_string(getpid()))).string();
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);  // the analysis cache, when a test turns it on
  QApplication app(argc, argv);
  gPreviousHandler = qInstallMessageHandler(quietOffscreenWarnings);
  QCoreApplication::setOrganizationName(QStringLiteral("VexloTests"));
  QtServices::install();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  Vexlo::resetForTests();
  QtServices::uninstall();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}
