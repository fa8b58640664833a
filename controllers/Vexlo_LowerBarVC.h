#pragma once
// The bar under the video: transport (start, previous analysed frame, play/pause, next
// analysed frame, end), the timecode pane, In and Out with their timecodes, Settings and
// Export. A 0.1 s timer keeps the play button's image and the In/Out labels current.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "platform/kit/Notify.h"

class QLabel;
class QToolButton;
class QXTimeCodeVC;

class Vexlo_LowerBarVC : public QWidget {
  Q_OBJECT
 public:
  // Runs a program with its arguments, off the GUI thread (the default runs it with
  // fork/exec on a worker and ignores its result).
  using Launcher = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
  static constexpr const char* kOpenProgram = "/usr/bin/xdg-open";

  explicit Vexlo_LowerBarVC(QWidget* parent = nullptr);
  ~Vexlo_LowerBarVC() override;

  void btnPlayPausePressed();
  void btnGoStartPressed();
  void btnGoEndPressed();
  void btnGoNextCutPressed();
  void btnGoPreviousCutPressed();
  void btnSetInPressed();
  void btnSetOutPressed();
  void btnSettingsPressed();
  void btnExportPressed();

  // The periodic refresh (play image, In/Out labels).
  void refresh();

  QLabel* lblIn() const { return lblIn_; }
  QLabel* lblOut() const { return lblOut_; }
  QToolButton* btnPlay() const { return btnPlay_; }
  QToolButton* btnExport() const { return btnExport_; }
  QXTimeCodeVC* viwTimecode() const { return viwTimecode_; }
  // The image name the play button shows now.
  const std::string& playImageName() const { return playImage_; }
  bool isExporting() const { return exporting_; }

  void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  // Where Settings goes (the settings sheet, once it exists); empty: the button is disabled.
  void setSettingsAction(std::function<void()> action);

 signals:
  // After an export finished: ok, and the file (empty when none was written).
  void exportFinished(bool ok, const QString& file);

 private:
  QToolButton* makeButton(const std::string& image, const QString& tip);
  void refreshLabels();
  void finishExport(bool ok, const std::optional<std::filesystem::path>& file,
                    const std::optional<std::filesystem::path>& video, bool openImmediately,
                    const std::string& reason);

  QToolButton* btnPlay_ = nullptr;
  QToolButton* btnSettings_ = nullptr;
  QToolButton* btnExport_ = nullptr;
  QXTimeCodeVC* viwTimecode_ = nullptr;
  QLabel* lblIn_ = nullptr;
  QLabel* lblOut_ = nullptr;
  QTimer idleTimer_;
  std::string playImage_;
  bool exporting_ = false;
  Launcher launcher_;
  std::function<void()> settingsAction_;
  Notify::Token setPlayerObserver_ = 0;
};

// The live lower bar (null before it has loaded).
Vexlo_LowerBarVC* sharedLowerBarVC();
