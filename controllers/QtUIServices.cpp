#include "controllers/QtUIServices.h"

#include <iostream>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "controllers/MainWindowRef.h"
#include "platform/image/QXImage.h"
#include "platform/kit/Dispatch.h"
#include "views/Images.h"

namespace {

// Dialogs open over the main window, never over whatever window is active: a progress sheet
// that closes while the dialog waits would take its children, the dialog among them, along.
QWidget* dialogParent() { return mainWindowWidget(); }

// Runs a dialog on the GUI thread; a caller on another thread waits for the answer.
template <typename F>
auto onMainThread(F f) -> decltype(f()) {
  if (XMain::isMainThread()) return f();
  decltype(f()) result{};
  XMain::execute(false, [&] { result = f(); });
  return result;
}

void printNotification(const std::string& title, const std::string& text) {
  std::cout << "[notification] " << title << ": " << text << std::endl;
}

}  // namespace

void QtUIServices::alertOk(const std::string& message, const std::string& informativeText) {
  onMainThread([&] {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(message),
                    QString::fromStdString(message), QMessageBox::Ok, dialogParent());
    box.setInformativeText(QString::fromStdString(informativeText));
    box.exec();
    return 0;
  });
}

int QtUIServices::alert2Buttons(const std::string& message, const std::string& informativeText,
                                const std::string& button1, const std::string& button2) {
  return onMainThread([&] {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(message),
                    QString::fromStdString(message), QMessageBox::NoButton, dialogParent());
    box.setInformativeText(QString::fromStdString(informativeText));
    QPushButton* first = box.addButton(QString::fromStdString(button1), QMessageBox::AcceptRole);
    QPushButton* second = box.addButton(QString::fromStdString(button2), QMessageBox::RejectRole);
    box.setDefaultButton(first);
    box.setEscapeButton(second);
    box.exec();
    return box.clickedButton() == second ? 2 : 1;
  });
}

void QtUIServices::showNotification(const std::string& title, const std::string& informativeText) {
  XMain::execute(true, [title, informativeText] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      printNotification(title, informativeText);
      return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Vexlo") << quint32(0) << QStringLiteral("vexlo")
         << QString::fromStdString(title) << QString::fromStdString(informativeText)
         << QStringList() << QVariantMap() << qint32(-1);
    // Asynchronous: a missing notification daemon must not stall the interface; its
    // error reply falls back to standard output.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [watcher, title, informativeText] {
                       if (watcher->isError()) printNotification(title, informativeText);
                       watcher->deleteLater();
                     });
  });
}

std::optional<QXImage> QtImageLookup::imageNamed(const std::string& name) {
  return onMainThread([&] { return Images::render(name); });
}

std::optional<std::filesystem::path> QtUIServices::openFilePanel(
    const std::string& title, const std::string& message, const std::vector<std::string>& extensions,
    const std::optional<std::filesystem::path>& defaultPath) {
  return onMainThread([&]() -> std::optional<std::filesystem::path> {
    QStringList patterns;
    for (const std::string& e : extensions) {
      patterns << QStringLiteral("*.") + QString::fromStdString(e);
      patterns << QStringLiteral("*.") + QString::fromStdString(e).toUpper();
    }
    QFileDialog dialog(dialogParent(), QString::fromStdString(title));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setToolTip(QString::fromStdString(message));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Videos (%1)").arg(patterns.join(' '))});
    if (defaultPath) dialog.setDirectory(QString::fromStdString(defaultPath->string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::filesystem::path();  // cancelled: an empty path
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
  });
}

namespace QtServices {

void install() {
  XMain::markCurrentThreadAsMain();
  XMain::setExecutor([](XMain::Block block) {
    QMetaObject::invokeMethod(qApp, std::move(block), Qt::QueuedConnection);
  });
  setUIServices(std::make_shared<QtUIServices>());
  setImageLookup(std::make_shared<QtImageLookup>());
}

void uninstall() {
  setImageLookup(nullptr);
  setUIServices(nullptr);
  XMain::setExecutor({});
}

}  // namespace QtServices
