/*
 * Keeps one fixed table that ties each screen key to a title, a symbol, a way of being presented
 * and, where the row has them, the QML module and type that draw it. The lookups scan that table
 * by key, by sidebar key or by command and return a pointer to the row, or null when nothing
 * matches. A row found this way can be turned by qml() into a small QML document that creates the
 * screen with its property bindings. Command availability is read from the same rows, so a new
 * screen is added by adding a row. The table is built on first use and then shared, unchanged, by
 * all lookups.
 */
#include "Window/ScreenTable.hpp"

namespace mivo {

namespace {

using P = Screen::Presentation;

// Builds the rows by value; screenTable() calls it once and keeps the result. Keys, and the
// sidebar keys and commands that are not empty, are each unique here, and must stay so: the
// lookups stop at the first match, so a later duplicate could not be found.
std::vector<Screen> rows() {
  // Every parameter is a QString, so two swapped arguments still compile and only show up as a
  // wrong title, symbol or type at run time. The command is left empty: a page is reached by its
  // key or sidebar key, not by a command.
  auto page = [](QString key, QString module, QString type, QString title, QString symbol,
                 QString sidebarKey = {}, QString bindings = {}) {
    return Screen{std::move(key),        std::move(module),   std::move(type),
                  std::move(title),      std::move(symbol),   P::page,
                  std::move(sidebarKey), std::move(bindings), {}};
  };
  // A page with an empty module and type: it has a key, title and symbol to show, but nothing that
  // qml() could create. To give such a place a real screen, replace its row with a page() row
  // under the same key.
  auto placeholder = [&page](QString key, QString title, QString symbol, QString sidebarKey = {}) {
    return page(std::move(key), {}, {}, std::move(title), std::move(symbol), std::move(sidebarKey));
  };
  // Sheets carry no sidebar key and no bindings, so findScreenForSidebar() does not return them
  // and their QML gets neither property values nor the extra main window import.
  auto sheet = [](QString key, QString module, QString type, QString title, QString symbol,
                  QString command = {}) {
    return Screen{std::move(key),
                  std::move(module),
                  std::move(type),
                  std::move(title),
                  std::move(symbol),
                  P::sheet,
                  {},
                  {},
                  std::move(command)};
  };
  // Module, type and binding texts are QML source held in strings, so the C++ compiler does not
  // check them; a misspelt name fails only when the QML is loaded. A screen's key may differ from
  // its sidebar key: "library" is selected by "allBookmarks". A row whose place carries a payload
  // leaves the sidebar key empty, because lookups compare whole strings: "customCollection:42"
  // equals no row's sidebar key, and that page's binding strips the prefix to get the id "42".
  return {
      page(QStringLiteral("library"), QStringLiteral("Mivo.Library"), QStringLiteral("LibraryBrowserView"),
           QStringLiteral("Your Saves"), QStringLiteral("tray"), QStringLiteral("allBookmarks"),
           QStringLiteral("browser: LibraryBrowser")),
      page(QStringLiteral("note"), QStringLiteral("Mivo.MainWindow"), QStringLiteral("PaneSplit"),
           QStringLiteral("Note"), QStringLiteral("doc.text")),
      page(QStringLiteral("notes"), QStringLiteral("Mivo.Notes"), QStringLiteral("NotesListPage"),
           QStringLiteral("Notes"), QStringLiteral("doc.text"), QStringLiteral("notes")),
      page(QStringLiteral("archivedNotes"), QStringLiteral("Mivo.Notes"), QStringLiteral("ArchivedNotesPage"),
           QStringLiteral("Archived"), QStringLiteral("archivebox"), QStringLiteral("archivedNotes")),
      page(QStringLiteral("settings.selfHosting"), QStringLiteral("Mivo.SelfHost"),
           QStringLiteral("SelfHostingSettings"), QStringLiteral("Self-Hosting"), QStringLiteral("cpu")),
      page(QStringLiteral("settings.localAI"), QStringLiteral("Mivo.LocalAI"),
           QStringLiteral("LocalAISettingsPane"), QStringLiteral("Local AI"), QStringLiteral("sparkles")),
      // Canvases.
      page(QStringLiteral("canvases"), QStringLiteral("Mivo.Canvas"), QStringLiteral("CanvasListPage"),
           QStringLiteral("Canvases"), QStringLiteral("rectangle.3.group"), QStringLiteral("canvases")),
      page(QStringLiteral("canvas"), QStringLiteral("Mivo.Canvas"), QStringLiteral("CanvasPage"),
           QStringLiteral("Canvas"), QStringLiteral("rectangle.3.group"), {},
           QStringLiteral("sidebarKey: MainWindow.selectedSidebarKey")),
      sheet(QStringLiteral("selfHostPairing"), QStringLiteral("Mivo.SelfHost"),
            QStringLiteral("SelfHostPairingSheet"), QStringLiteral("Pair iPhone"), QStringLiteral("qrcode")),
      sheet(QStringLiteral("selfHostDevices"), QStringLiteral("Mivo.SelfHost"),
            QStringLiteral("SelfHostDevicesSheet"), QStringLiteral("Paired Devices"),
            QStringLiteral("iphone.and.arrow.forward")),
      // Backup sheets, opened from the Backup tab of the self-hosting settings.
      sheet(QStringLiteral("backupRecoveryPhrase"), QStringLiteral("Mivo.SelfHost.Backup"),
            QStringLiteral("BackupRecoveryPhraseSheet"), QStringLiteral("Recovery Phrase"),
            QStringLiteral("lock.fill")),
      sheet(QStringLiteral("backupRestore"), QStringLiteral("Mivo.SelfHost.Backup"),
            QStringLiteral("BackupRestoreSheet"), QStringLiteral("Restore from Backup"),
            QStringLiteral("exclamationmark.octagon.fill")),
      sheet(QStringLiteral("backupVerify"), QStringLiteral("Mivo.SelfHost.Backup"),
            QStringLiteral("BackupVerifySheet"), QStringLiteral("Verify Backup"),
            QStringLiteral("checkmark.seal.fill")),
      // The library migration, opened from "Move my library…" in the self-hosting settings.
      sheet(QStringLiteral("moveLibrary"), QStringLiteral("Mivo.SelfHost"), QStringLiteral("MigrationSheet"),
            QStringLiteral("Move my library"), QStringLiteral("arrow.triangle.2.circlepath")),
      // Sheets whose screens later parts build: the commands that open them are disabled.
      sheet(QStringLiteral("commandBar"), {}, {}, QStringLiteral("Command Bar"),
            QStringLiteral("magnifyingglass"), QStringLiteral("toggleCommandBar")),
      sheet(QStringLiteral("templatePicker"), {}, {}, QStringLiteral("New from Template"),
            QStringLiteral("doc.text"), QStringLiteral("showTemplatePicker")),
      // Resource library, explore and smart collections.
      sheet(QStringLiteral("newSmartCollection"), QStringLiteral("Mivo.Library"),
            QStringLiteral("SmartCollectionSheet"), QStringLiteral("New Smart Collection"),
            QStringLiteral("plus")),
      page(QStringLiteral("collection"), QStringLiteral("Mivo.Library"),
           QStringLiteral("ProductionLibraryView"), QStringLiteral("Library"),
           QStringLiteral("books.vertical"), QStringLiteral("collection"),
           QStringLiteral(
               "onSelectCategory: (type) => MainWindow.inspectLibraryCategory(type); "
               "onSelectResource: (type, resource) => MainWindow.inspectLibraryResource(type, resource)")),
      page(QStringLiteral("explore"), QStringLiteral("Mivo.Library"), QStringLiteral("ExploreView"),
           QStringLiteral("Explore"), QStringLiteral("square.grid.2x2"), QStringLiteral("explore")),
      page(QStringLiteral("libraryInspector"), QStringLiteral("Mivo.Library"),
           QStringLiteral("LibraryResourceInspector"), QStringLiteral("Library"),
           QStringLiteral("sidebar.trailing"), {},
           QStringLiteral(
               "categoryType: MainWindow.libraryInspectorCategory; "
               "resource: MainWindow.libraryInspectorResource; "
               "onSelectResource: (resource) => resource === undefined "
               "? MainWindow.inspectLibraryCategory(MainWindow.libraryInspectorCategory) "
               ": MainWindow.inspectLibraryResource(MainWindow.libraryInspectorCategory, resource)")),
      // Custom collections: the overview, and one collection's page (the sidebar key's payload).
      page(QStringLiteral("collections"), QStringLiteral("Mivo.Collections"),
           QStringLiteral("CollectionsOverviewPage"), QStringLiteral("Collections"),
           QStringLiteral("square.grid.2x2"), QStringLiteral("collections"),
           QStringLiteral(
               "onOpenCollection: (id) => MainWindow.selectFromSidebar(\"customCollection:\" + id); "
               "onOpenBookmark: (id) => MainWindow.openBookmarkFetchingIfNeeded(id)")),
      page(QStringLiteral("customCollection"), QStringLiteral("Mivo.Collections"),
           QStringLiteral("CollectionDetailPage"), QStringLiteral("Collection"), QStringLiteral("folder"), {},
           QStringLiteral("collectionId: MainWindow.selectedSidebarKey.replace(/^customCollection:/, \"\"); "
                          "bookmarkService: MainWindow.bookmarkDetailSource; "
                          "onOpenBookmark: (id) => MainWindow.openBookmarkFetchingIfNeeded(id)")),
      page(QStringLiteral("askMivo"), QStringLiteral("Mivo.Ask"), QStringLiteral("AskMivoFullView"),
           QStringLiteral("Ask Mivo"), QStringLiteral("sparkles"), QStringLiteral("askMivo"),
           QStringLiteral("prefillQuestion: MainWindow.pendingAskMivoQuestion; "
                          "onPrefillTaken: MainWindow.clearPendingAskMivoQuestion(); "
                          "onSelectBookmark: (id) => MainWindow.openBookmarkInInspector(id)")),
      // The Ask chat as a side pane: no handed-over question.
      page(QStringLiteral("askMivoPane"), QStringLiteral("Mivo.Ask"), QStringLiteral("AskMivoFullView"),
           QStringLiteral("Ask Mivo"), QStringLiteral("sparkles"), {},
           QStringLiteral("onSelectBookmark: (id) => MainWindow.openBookmarkInInspector(id)")),
      // Places whose screens later parts build.
      placeholder(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("house"),
                  QStringLiteral("home")),
      page(QStringLiteral("nowPlaying"), QStringLiteral("Mivo.External"), QStringLiteral("NowPlayingPage"),
           QStringLiteral("Now Playing"), QStringLiteral("music.note"), QStringLiteral("nowPlaying"),
           QStringLiteral("onOpenBookmark: (id) => MainWindow.openBookmarkFetchingIfNeeded(id)")),
      page(QStringLiteral("picks"), QStringLiteral("Mivo.Picks"), QStringLiteral("PicksPage"),
           QStringLiteral("Picks"), QStringLiteral("square.stack"), QStringLiteral("picks"),
           QStringLiteral("onOpenBookmark: (id) => MainWindow.openBookmarkFetchingIfNeeded(id)")),
      page(QStringLiteral("map"), QStringLiteral("Mivo.Picks"), QStringLiteral("PlacesMapPage"),
           QStringLiteral("Map"), QStringLiteral("mappin.and.ellipse"), QStringLiteral("map"),
           QStringLiteral("onOpenBookmark: (id) => MainWindow.openBookmarkFetchingIfNeeded(id)")),
      placeholder(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("gearshape")),
      placeholder(QStringLiteral("constellation"), QStringLiteral("Reflect"),
                  QStringLiteral("sparkle")),
      placeholder(QStringLiteral("tag"), QStringLiteral("Tag"), QStringLiteral("tag")),
      placeholder(QStringLiteral("customCollectionUnavailable"), QStringLiteral("Collection"),
                  QStringLiteral("folder")),
  };
}

}  // namespace

// Needs a row with a module and a type; a placeholder has neither, so check isBuilt() before using
// the text. For "canvas" the result is three lines: import Mivo.Canvas, import Mivo.MainWindow,
// then CanvasPage { sidebarKey: MainWindow.selectedSidebarKey }. For "notes", which has no
// bindings, it is one import and an empty NotesListPage object.
QString Screen::qml() const {
  QString text = QStringLiteral("import %1\n").arg(module);
  // Bindings may refer to MainWindow, which the screen's own module need not provide. The import
  // is added for any bindings, whether or not they mention it, and left out when the first line
  // already imports that module.
  if (!bindings.isEmpty() && module != QLatin1String("Mivo.MainWindow"))
    text += QStringLiteral("import Mivo.MainWindow\n");
  // Both values go in with a single arg() call, so a percent sign followed by a digit inside the
  // bindings would not be taken for another place marker. Several bindings share the line, which
  // is why the rows separate them with semicolons.
  return text + QStringLiteral("%1 { %2 }\n").arg(type, bindings);
}

// The lookups hand out pointers into this vector. They stay valid because it is const and lives
// until the program's static objects are destroyed, so callers may keep them but must not delete
// them.
const std::vector<Screen>& screenTable() {
  // A function-local static is initialised once, on the first call, even if several threads arrive
  // together.
  static const std::vector<Screen> table = rows();
  return table;
}

// Exact, case-sensitive match on the row's key. An empty key needs no guard here, since no row has
// one; it simply ends in null.
const Screen* findScreen(QStringView key) {
  for (const Screen& screen : screenTable())
    if (screen.key == key) return &screen;
  return nullptr;
}

const Screen* findScreenForSidebar(QStringView sidebarKey) {
  // Many rows have an empty sidebar key. Without this check an empty argument would match the
  // first of them, "note", instead of finding nothing.
  if (sidebarKey.isEmpty()) return nullptr;
  for (const Screen& screen : screenTable())
    if (screen.sidebarKey == sidebarKey) return &screen;
  return nullptr;
}

const Screen* findScreenForCommand(QStringView command) {
  // Pages and most sheets name no command, so an empty argument would otherwise return the first
  // row, "library".
  if (command.isEmpty()) return nullptr;
  for (const Screen& screen : screenTable())
    if (screen.command == command) return &screen;
  return nullptr;
}

// Only a command that a row names can be unavailable: "toggleCommandBar" leads to the "commandBar"
// row, and that row's isBuilt() decides. An unknown or empty command finds no row and counts as
// available, so a misspelt command in a row leaves the real one enabled.
bool isCommandAvailable(QStringView command) {
  const Screen* screen = findScreenForCommand(command);
  return screen == nullptr || screen->isBuilt();
}

}  // namespace mivo
