#pragma once
// The About panel: the short "Vexlo_About" clip the build makes, playing in a loop, with
// the product name and its version.

class QWidget;

namespace AboutPanel {
// The text under the clip: "Vexlo", the version and the build.
const char* versionText();
void show(QWidget* parent);
}  // namespace AboutPanel
