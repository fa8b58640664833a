#pragma once
// The export settings: markers or a timeline, and whether to open the written file with the
// desktop's default application.

#include <QGroupBox>

class QCheckBox;
class QRadioButton;

class VXPrefs_ExportVC : public QGroupBox {
  Q_OBJECT
 public:
  explicit VXPrefs_ExportVC(QWidget* parent = nullptr);
  void radExportPressed(int tag);
  void chkOpenImmediatelyPressed(bool on);

 private:
  QRadioButton* radExportMarkers_ = nullptr;
  QRadioButton* radExportTimeline_ = nullptr;
  QCheckBox* chkOpenImmediately_ = nullptr;
};
