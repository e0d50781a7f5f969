// ScreenTable: the window's one table of screens, data alone. Each row names what a content place,
// a settings section or a sheet shows: its QML module and type, its title and symbol, whether it
// is a page in the content area or a sheet over the window, and what opens it (a sidebar item, an
// entry of the settings sidebar, an application command). The content area and the sheet host
// make a row's view from its module and type; the sidebar and the settings sidebar take their
// titles and symbols from it. A view reaches the window through WindowNavigation itself. A row
// without a type is a place whose screen is not built yet (the content area shows its title and
// symbol; a command or control that opens it is disabled and says so). Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "Data/SidebarItem.hpp"

namespace mivo {

struct Screen {
  enum class Presentation { page, sheet };

  QString key;     // the content place ("library", "note"), "settings.<section>", or a sheet's name
  QString module;  // "Mivo.Library"; empty while the screen is not built
  QString type;    // "LibraryBrowserView"
  QString title;
  QString symbol;  // a name of the design module's symbol table
  Presentation presentation = Presentation::page;
  // The sidebar item that opens it (allBookmarks for "library"); its title is the item's title.
  std::optional<SidebarItem::Kind> sidebarItem;
  // Its entry in the settings sidebar ("selfHosting", for the key "settings.selfHosting"); empty
  // when none.
  QString settingsSection;
  // The application command that opens it ("toggleCommandBar"); empty when none. While the screen
  // is not built, that command is shown disabled.
  QString command;
  // The settings entry's one line under its title (the list's tooltip, the section's header).
  QString subtitle;
  // Whether the settings entry is listed while the self-host backend is chosen.
  bool listedWhenSelfHosted = true;
  // The menu's name of `command` where it is not the title ("Settings\u2026" for the General
  // section); empty when it is.
  QString commandTitle;

  bool isBuilt() const { return !type.isEmpty(); }
  bool isSheet() const { return presentation == Presentation::sheet; }
  // The name a menu row of `command` shows.
  QString commandText() const { return commandTitle.isEmpty() ? title : commandTitle; }
};

const std::vector<Screen>& screenTable();
// The row of a key or of a sidebar item; null when there is none.
const Screen* findScreen(QStringView key);
const Screen* findScreenForSidebar(SidebarItem::Kind kind);
// The title of a sidebar kind that carries no payload ("Your Saves", "Reflect", ...): the title of
// the row it opens; empty otherwise.
QString fixedSidebarTitle(SidebarItem::Kind kind);
// The rows with an entry in the settings page, in table order (a section not built yet shows
// its place).
std::vector<const Screen*> settingsScreens();
// Those the settings sidebar lists for the backend mode, in table order.
std::vector<const Screen*> listedSettingsScreens(bool selfHosted);
// The row a command opens; null when the command opens no screen of the table.
const Screen* findScreenForCommand(QStringView command);
// False only for a command whose screen is not built yet.
bool isCommandAvailable(QStringView command);

}  // namespace mivo
