#pragma once
// The application menu and its keys: every command of the main window, bound as editing
// applications bind them (Space, J/K/L, arrows, I/O, Ctrl+O/N/E/Q...). Each command checks
// the pane it drives for absence and then does nothing.

#include <map>
#include <string>

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

class AppCommands : public QObject {
  Q_OBJECT
 public:
  explicit AppCommands(QMainWindow* window);

  // The action of a command by its name ("open", "new", "export", "quit", "in", "out",
  // "playPause", "nextFrame", ...); null when there is none.
  QAction* action(const std::string& name) const;

  void menuNewSelected();
  void mnuOpenSelected();
  void mnuInSelected();
  void mnuOutSelected();
  void mnuClearInOutSelected();
  void mnuCutListPressed();
  void mnuAboutSelected();
  void stepFrames(int count);
  void stepSeconds(double seconds);
  void goToCut(int direction);  // -1 previous cut in force, +1 next

 private:
  QAction* add(QMenu* menu, const std::string& name, const QString& title, const QKeySequence& key,
               void (AppCommands::*slot)());
  template <typename F>
  QAction* addFn(QMenu* menu, const std::string& name, const QString& title, const QKeySequence& key,
                 F f);

  QMainWindow* window_;
  std::map<std::string, QAction*> actions_;
};
