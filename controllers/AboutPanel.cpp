#include "controllers/AboutPanel.h"

#include <filesystem>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/media/Player.h"
#include "views/Images.h"
#include "views/PlayerView.h"

namespace AboutPanel {
namespace {

// Beside the executable (the build folder) or in the installed data folder.
std::filesystem::path aboutClip() {
  const std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
  for (const std::filesystem::path& p :
       {dir / "Vexlo_About.mp4", dir / ".." / "share" / "vexlo" / "Vexlo_About.mp4"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

}  // namespace

const char* versionText() { return "Version 1.0 (build " VEXLO_VERSION ")"; }

void show(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("About Vexlo"));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(20, 20, 20, 16);
  const std::filesystem::path clip = aboutClip();
  std::shared_ptr<media::Player> player = clip.empty() ? nullptr : media::Player::open(clip);
  if (player) {
    auto* view = new PlayerView(dialog);
    view->setFixedSize(384, 216);
    view->setPlayer(player);
    player->play();
    // Loops: the player pauses at the end; start it again from the beginning.
    auto* loop = new QTimer(view);
    QObject::connect(loop, &QTimer::timeout, view, [player] {
      if (player->rate() == 0) {
        player->seek(0.0);
        player->play();
      }
    });
    loop->start(200);
    layout->addWidget(view, 0, Qt::AlignHCenter);
  } else {
    auto* icon = new QLabel(dialog);
    icon->setPixmap(Images::icon("vexlo").pixmap(96, 96));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
  }
  auto* name = new QLabel(QStringLiteral("Vexlo"), dialog);
  QFont big = name->font();
  big.setPointSize(big.pointSize() + 8);
  big.setBold(true);
  name->setFont(big);
  auto* version = new QLabel(QString::fromLatin1(versionText()), dialog);
  version->setProperty("role", "secondary");
  auto* blurb = new QLabel(QStringLiteral("Finds the cuts of a video and exports them for your editor."), dialog);
  auto* close = new QPushButton(QStringLiteral("Close"), dialog);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  for (QLabel* l : {name, version, blurb}) layout->addWidget(l, 0, Qt::AlignHCenter);
  layout->addWidget(close, 0, Qt::AlignRight);
  dialog->open();
}

}  // namespace AboutPanel
