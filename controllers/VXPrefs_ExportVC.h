#pragma once
// The export settings: markers or a timeline, the document format, how timelines write
// transitions, and whether to open the written file with the
// desktop's default application.

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QRadioButton;

class VXPrefs_ExportVC : public QGroupBox {
  Q_OBJECT
 public:
  explicit VXPrefs_ExportVC(QWidget* parent = nullptr);
  void radExportPressed(int tag);
  void chkOpenImmediatelyPressed(bool on);
  // The document format by its stored raw value (an unknown one: FCPXML).
  void cmbFormatChanged(int raw);
  // Transitions in timelines by raw value: 0 as markers, 1 as transitions.
  void cmbTransitionsChanged(int raw);

 private:
  QRadioButton* radExportMarkers_ = nullptr;
  QRadioButton* radExportTimeline_ = nullptr;
  QComboBox* cmbFormat_ = nullptr;
  QComboBox* cmbTransitions_ = nullptr;
  QCheckBox* chkOpenImmediately_ = nullptr;
};
