// ScreenTable: the window's one table of screens. Each row names what a content place, a settings
// section or a sheet shows: its QML type and module, its title and symbol, whether it is a page in
// the content area or a sheet over the window, and the sidebar entry that opens it. The content
// area, the sheet host and the sidebar all read it; a screen of a later part is one more row. A
// row without a type is a place whose screen is not built yet (the content area shows its title
// and symbol; a command or control that opens it is disabled and says so). Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace mivo {

struct Screen {
  enum class Presentation { page, sheet };

  QString key;     // the content place ("library", "note"), "settings.<section>", or a sheet's name
  QString module;  // "Mivo.Library"; empty while the screen is not built
  QString type;    // "LibraryBrowserView"
  QString title;
  QString symbol;  // a name of the design module's symbol table
  Presentation presentation = Presentation::page;
  QString sidebarKey;  // the sidebar entry that opens it ("allBookmarks"); empty when none
  // Bindings the host sets on the view when it makes it, in QML ("browser: LibraryBrowser");
  // they may name the singletons of the row's module and of Mivo.MainWindow.
  QString bindings;
  // The application command that opens it ("toggleCommandBar"); empty when none. While the screen
  // is not built, that command is shown disabled.
  QString command;

  bool isBuilt() const { return !type.isEmpty(); }
  // The QML that makes the view: its imports and the type with its bindings.
  QString qml() const;
};

const std::vector<Screen>& screenTable();
// The row of a key or of a sidebar entry; null when there is none.
const Screen* findScreen(QStringView key);
const Screen* findScreenForSidebar(QStringView sidebarKey);
// The row a command opens; null when the command opens no screen of the table.
const Screen* findScreenForCommand(QStringView command);
// False only for a command whose screen is not built yet.
bool isCommandAvailable(QStringView command);

}  // namespace mivo
