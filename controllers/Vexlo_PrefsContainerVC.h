#pragma once
// The settings sheet over the main window: the analysis, post-analysis and export panes.
// Every control writes its field at once and saves the whole record; OK closes the sheet
// (there is no Cancel).

#include <QDialog>

class VXPrefs_AnalysisVC;
class VXPrefs_ExportVC;
class VXPrefs_PostAnalysisVC;

class Vexlo_PrefsContainerVC : public QDialog {
  Q_OBJECT
 public:
  // Opens the sheet (one at a time) over the main window.
  static void show();
  static Vexlo_PrefsContainerVC* current();

  void btnOkPressed();
  VXPrefs_AnalysisVC* analysisPane() const { return analysis_; }
  VXPrefs_PostAnalysisVC* postAnalysisPane() const { return postAnalysis_; }
  VXPrefs_ExportVC* exportPane() const { return export_; }

 private:
  explicit Vexlo_PrefsContainerVC(QWidget* parent);

  VXPrefs_AnalysisVC* analysis_ = nullptr;
  VXPrefs_PostAnalysisVC* postAnalysis_ = nullptr;
  VXPrefs_ExportVC* export_ = nullptr;
};
