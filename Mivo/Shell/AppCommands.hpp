// AppCommands: the application's command hub. Menu commands, hot keys and views ask the main
// window to act by posting one of the thirteen commands; the main window connects to the
// signals. Commands that carry an object carry a plain string. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include "Data/QmlInstance.hpp"

namespace mivo {

class AppCommands : public QObject {
  Q_OBJECT
 public:
  explicit AppCommands(QObject* parent = nullptr);

  // Every command name, in the order of the signals below.
  static const QStringList& names();

  // Emits the named command; false for an unknown name. `object` is used by openNote,
  // openBookmark and openTag and must be empty for the others.
  Q_INVOKABLE bool post(const QString& name, const QString& object = {});
  // False for a command whose screen is not built yet (its menu row is disabled).
  Q_INVOKABLE static bool isAvailable(const QString& name);
  // The title of a screen of the window's screen table by its key ("constellation"), the name its
  // menu row shows; empty for a key the table does not hold.
  Q_INVOKABLE static QString screenTitle(const QString& key);
  // The name the menu row of a command that opens a screen of the table shows ("Settings\u2026");
  // empty for a command that opens none.
  Q_INVOKABLE static QString commandTitle(const QString& name);
  // Brings the application and its main window to front first (hot keys).
  Q_INVOKABLE bool activateAndPost(const QString& name, const QString& object = {});

  // How the application is activated and its window brought to front; set by the composition root.
  void setActivator(std::function<void()> activate) { activate_ = std::move(activate); }
  // Brings the application and its main window to front.
  void activate() const {
    if (activate_) activate_();
  }

 Q_SIGNALS:
  void toggleCommandBar();
  void toggleInspector();
  void toggleAskMivo();
  void setListView();
  void setGridView();
  void showImport();
  void openNote(const QString& noteID);
  void openBookmark(const QString& bookmarkID);
  void openAllSaves();
  void openToday();
  void showTemplatePicker();
  void openTag(const QString& tag);
  void openSettingsInMainWindow();
  // Every posted command, after its own signal (for observers of all of them).
  void posted(const QString& name, const QString& object);

 private:
  std::function<void()> activate_;
};

// The command hub as QML's singleton AppCommands: the instance the composition root built.
struct AppCommandsQml {
  Q_GADGET
  QML_FOREIGN(mivo::AppCommands)
  QML_NAMED_ELEMENT(AppCommands)
  QML_SINGLETON

 public:
  static AppCommands* create(QQmlEngine* engine, QJSEngine*) {
    return qmlForeignInstance<AppCommands>(engine);
  }
};

}  // namespace mivo
