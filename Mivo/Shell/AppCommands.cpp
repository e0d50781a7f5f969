/*
 * Turns command names into signals. A table maps each name to a function that emits the matching
 * signal; post looks the name up, emits that signal and then the general posted(). activateAndPost
 * adds the activation of the window in front of the same path. Titles and availability are read
 * from the screen table instead, so they do not depend on the emitters.
 */
#include "Shell/AppCommands.hpp"

#include <QHash>

#include "Data/ScreenTable.hpp"

namespace mivo {

namespace {

using Emitter = std::function<void(AppCommands&, const QString&)>;

// Built on the first call and then shared. A new command needs an entry here, the same name in
// names() and a signal. The entries for openNote, openBookmark and openTag pass the object on; the
// others ignore it.
const QHash<QString, Emitter>& emitters() {
  static const QHash<QString, Emitter> table{
      {QStringLiteral("toggleCommandBar"),
       [](AppCommands& c, const QString&) { Q_EMIT c.toggleCommandBar(); }},
      {QStringLiteral("toggleInspector"), [](AppCommands& c, const QString&) { Q_EMIT c.toggleInspector(); }},
      {QStringLiteral("toggleAskMivo"), [](AppCommands& c, const QString&) { Q_EMIT c.toggleAskMivo(); }},
      {QStringLiteral("setListView"), [](AppCommands& c, const QString&) { Q_EMIT c.setListView(); }},
      {QStringLiteral("setGridView"), [](AppCommands& c, const QString&) { Q_EMIT c.setGridView(); }},
      {QStringLiteral("showImport"), [](AppCommands& c, const QString&) { Q_EMIT c.showImport(); }},
      {QStringLiteral("openNote"), [](AppCommands& c, const QString& o) { Q_EMIT c.openNote(o); }},
      {QStringLiteral("openBookmark"), [](AppCommands& c, const QString& o) { Q_EMIT c.openBookmark(o); }},
      {QStringLiteral("openAllSaves"), [](AppCommands& c, const QString&) { Q_EMIT c.openAllSaves(); }},
      {QStringLiteral("openToday"), [](AppCommands& c, const QString&) { Q_EMIT c.openToday(); }},
      {QStringLiteral("showTemplatePicker"),
       [](AppCommands& c, const QString&) { Q_EMIT c.showTemplatePicker(); }},
      {QStringLiteral("openTag"), [](AppCommands& c, const QString& o) { Q_EMIT c.openTag(o); }},
      {QStringLiteral("openSettingsInMainWindow"),
       [](AppCommands& c, const QString&) { Q_EMIT c.openSettingsInMainWindow(); }},
  };
  return table;
}

}  // namespace

AppCommands::AppCommands(QObject* parent) : QObject(parent) {}

// This list is kept apart from the emitter table and nothing compares the two, so both must be
// changed together.
const QStringList& AppCommands::names() {
  static const QStringList list{QStringLiteral("toggleCommandBar"),
                                QStringLiteral("toggleInspector"),
                                QStringLiteral("toggleAskMivo"),
                                QStringLiteral("setListView"),
                                QStringLiteral("setGridView"),
                                QStringLiteral("showImport"),
                                QStringLiteral("openNote"),
                                QStringLiteral("openBookmark"),
                                QStringLiteral("openAllSaves"),
                                QStringLiteral("openToday"),
                                QStringLiteral("showTemplatePicker"),
                                QStringLiteral("openTag"),
                                QStringLiteral("openSettingsInMainWindow")};
  return list;
}

// For example, post("openTag", "work") emits openTag("work"), then posted("openTag", "work"), and
// returns true. An unknown name returns false and emits nothing, not even posted().
bool AppCommands::post(const QString& name, const QString& object) {
  const auto it = emitters().constFind(name);
  if (it == emitters().constEnd()) return false;
  (*it)(*this, object);
  // Carries the object as it was given, also for commands whose own signal has no argument.
  Q_EMIT posted(name, object);
  return true;
}

bool AppCommands::isAvailable(const QString& name) { return isCommandAvailable(name); }

QString AppCommands::screenTitle(const QString& key) {
  // The lookup gives a null pointer for an unknown key, which becomes an empty title.
  const Screen* screen = findScreen(key);
  return screen ? screen->title : QString();
}

QString AppCommands::commandTitle(const QString& name) {
  const Screen* screen = findScreenForCommand(name);
  // Uses commandText() rather than the plain title, since a menu row's wording can differ from the
  // screen's.
  return screen ? screen->commandText() : QString();
}

bool AppCommands::activateAndPost(const QString& name, const QString& object) {
  // Checked before the activation, so that an unknown name does not bring the window to front.
  if (!emitters().contains(name)) return false;
  if (activate_) activate_();
  return post(name, object);
}

}  // namespace mivo
