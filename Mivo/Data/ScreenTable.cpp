/*
 * Builds one constant list of screens on first use and answers lookups over it by key, sidebar
 * kind, settings section or command. Four small builders fill in a page, a place without a view, a
 * settings section or a sheet, so a row states just what sets it apart. The lookups walk the list
 * from the front and hand out pointers into it, which hold because the list does not change once
 * made. Its order counts twice: settings entries come out in it, and the first of two equal
 * matches would win.
 */
#include "Data/ScreenTable.hpp"

namespace mivo {

namespace {

using P = Screen::Presentation;
using Kind = SidebarItem::Kind;

// Makes the whole table by value. screenTable() calls it once and keeps the result; a second call
// would give other Screen objects, whose addresses do not match the pointers the lookups return.
std::vector<Screen> rows() {
  // A page without a sidebar kind is reached by its key alone, as "noteEditor" and "canvasPane"
  // are: it has no command and no settings entry.
  auto page = [](QString key, QString module, QString type, QString title, QString symbol,
                 std::optional<Kind> sidebarItem = {}) {
    // The values go in by position, in the order Screen declares its fields. The three empty ones
    // after sidebarItem are settingsSection, command and subtitle, all QString, so a swap among
    // them still compiles and puts text in the wrong field. A field added to the middle of Screen
    // means changing the three builders that spell the list out.
    return Screen{std::move(key),
                  std::move(module),
                  std::move(type),
                  std::move(title),
                  std::move(symbol),
                  P::page,
                  sidebarItem,
                  {},
                  {},
                  {},
                  true,
                  {}};
  };
  // Leaves module and type empty, which is what makes isBuilt() answer false. The title and symbol
  // are still given, since they are what the content area shows for such a row. It holds `page` by
  // reference, so it must not outlive this call of rows().
  auto placeholder = [&page](QString key, QString title, QString symbol,
                             std::optional<Kind> sidebarItem = {}) {
    // The two empty arguments are the module and the type, in that order.
    return page(std::move(key), {}, {}, std::move(title), std::move(symbol), sidebarItem);
  };
  // A settings section: its entry, the line under its title and whether it is listed while the
  // self-host backend is chosen.
  enum class SelfHosted { listed, hidden };
  // Takes the bare section name and derives the key from it: "cache" gives the key
  // "settings.cache" and the settingsSection "cache". findScreen() therefore needs the prefixed
  // form, and "cache" alone finds nothing. SelfHosted is an enum rather than a bool so that each
  // row reads as listed or hidden.
  auto settings = [](const QString& section, QString module, QString type, QString title, QString symbol,
                     QString subtitle, SelfHosted selfHosted, QString command = {},
                     QString commandTitle = {}) {
    // `section` is used twice, for the key and for settingsSection, so it is taken by const
    // reference and copied while the other strings are moved. sidebarItem stays empty, so no
    // sidebar kind leads to a settings section; the key, the settings list or a command does.
    return Screen{QStringLiteral("settings.") + section,
                  std::move(module),
                  std::move(type),
                  std::move(title),
                  std::move(symbol),
                  P::page,
                  {},
                  section,
                  std::move(command),
                  std::move(subtitle),
                  selfHosted == SelfHosted::listed,
                  std::move(commandTitle)};
  };
  // A sheet has neither a sidebar kind nor a settings section, so findScreenForSidebar() and
  // settingsScreens() pass it over. Without a command, as for "backupVerify", its key is the one
  // way to find it.
  auto sheet = [](QString key, QString module, QString type, QString title, QString symbol,
                  QString command = {}, QString commandTitle = {}) {
    // The `true` for listedWhenSelfHosted has no effect here: that flag is read just for rows that
    // have a settings section.
    return Screen{std::move(key),
                  std::move(module),
                  std::move(type),
                  std::move(title),
                  std::move(symbol),
                  P::sheet,
                  {},
                  {},
                  std::move(command),
                  {},
                  true,
                  std::move(commandTitle)};
  };
  // Keys, sidebar kinds and commands each have to stay unique, because a lookup stops at its first
  // match and a later duplicate could not be reached. That is why "noteEditor", "askMivoPane" and
  // "canvasPane" name no kind: Kind::note, Kind::askMivo and Kind::canvas belong to the full
  // pages. Moving a settings row changes its place in the settings sidebar; moving other rows
  // changes no lookup while the values are unique.
  return {
      page(QStringLiteral("library"), QStringLiteral("Mivo.Library"), QStringLiteral("LibraryBrowserView"),
           QStringLiteral("Your Saves"), QStringLiteral("tray"), Kind::allBookmarks),
      page(QStringLiteral("note"), QStringLiteral("Mivo.MainWindow"), QStringLiteral("PaneSplit"),
           QStringLiteral("Note"), QStringLiteral("doc.text"), Kind::note),
      // A note's editor, in the columns and side panes of the note split.
      page(QStringLiteral("noteEditor"), QStringLiteral("Mivo.Notes"), QStringLiteral("NoteEditorView"),
           QStringLiteral("Note"), QStringLiteral("doc.text")),
      page(QStringLiteral("notes"), QStringLiteral("Mivo.Notes"), QStringLiteral("NotesListPage"),
           QStringLiteral("Notes"), QStringLiteral("doc.text"), Kind::notes),
      page(QStringLiteral("archivedNotes"), QStringLiteral("Mivo.Notes"), QStringLiteral("ArchivedNotesPage"),
           QStringLiteral("Archived"), QStringLiteral("archivebox"), Kind::archivedNotes),
      // The settings page: its section list in the sidebar column, then its sections in their
      // order; a section with no type shows its place until its screen is built.
      page(QStringLiteral("settingsSidebar"), QStringLiteral("Mivo.Settings"),
           QStringLiteral("SettingsSidebarList"), QStringLiteral("Settings"), QStringLiteral("gearshape")),
      settings(QStringLiteral("general"), QStringLiteral("Mivo.Settings"), QStringLiteral("GeneralSection"),
               QStringLiteral("General"), QStringLiteral("gearshape"),
               QStringLiteral("Everyday behavior and shortcuts"), SelfHosted::listed,
               QStringLiteral("openSettingsInMainWindow"), QStringLiteral("Settings\u2026")),
      settings(QStringLiteral("appearance"), QStringLiteral("Mivo.Settings"),
               QStringLiteral("AppearanceSection"), QStringLiteral("Appearance"),
               QStringLiteral("circle.dashed"), QStringLiteral("Theme and reading comfort"),
               SelfHosted::listed),
      settings(QStringLiteral("account"), QStringLiteral("Mivo.Settings"), QStringLiteral("AccountSection"),
               QStringLiteral("Account"), QStringLiteral("person.crop.circle"),
               QStringLiteral("Your profile and sign-in on this computer"), SelfHosted::hidden),
      settings(QStringLiteral("aiCLI"), QStringLiteral("Mivo.Settings"), QStringLiteral("AICLISection"),
               QStringLiteral("AI & CLI"), QStringLiteral("sparkles"),
               QStringLiteral("Local agents and your paired devices"), SelfHosted::listed),
      settings(QStringLiteral("selfHosting"), QStringLiteral("Mivo.Settings"),
               QStringLiteral("SelfHostingSection"), QStringLiteral("Self-Hosting"), QStringLiteral("cpu"),
               QStringLiteral("Run the server on this computer"), SelfHosted::listed),
      settings(QStringLiteral("cache"), QStringLiteral("Mivo.Settings"), QStringLiteral("CacheSection"),
               QStringLiteral("Cache"), QStringLiteral("archivebox"),
               QStringLiteral("Offline data and downloaded media"), SelfHosted::listed),
      settings(QStringLiteral("notifications"), QStringLiteral("Mivo.Settings"),
               QStringLiteral("NotificationsSection"), QStringLiteral("Notifications"),
               QStringLiteral("bell.badge.fill"), QStringLiteral("Digests and system permissions"),
               SelfHosted::listed),
      settings(QStringLiteral("integrations"), QStringLiteral("Mivo.Settings"),
               QStringLiteral("IntegrationsSection"), QStringLiteral("Integrations"),
               QStringLiteral("music.note"), QStringLiteral("Spotify and Apple Music"), SelfHosted::hidden),
      settings(QStringLiteral("privacy"), QStringLiteral("Mivo.Settings"), QStringLiteral("PrivacySection"),
               QStringLiteral("Privacy"), QStringLiteral("hand.raised.fill"),
               QStringLiteral("Age, consent, export, and deletion"), SelfHosted::hidden),
      settings(QStringLiteral("importData"), QStringLiteral("Mivo.Settings"), QStringLiteral("ImportSection"),
               QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"),
               QStringLiteral("Bring bookmarks into Mivo"), SelfHosted::listed, QStringLiteral("showImport"),
               QStringLiteral("Import Bookmarks...")),
      settings(QStringLiteral("feedback"), QStringLiteral("Mivo.Settings"), QStringLiteral("FeedbackSection"),
               QStringLiteral("Feedback"), QStringLiteral("text.bubble"),
               QStringLiteral("Requests, ideas, bug reports, and votes"), SelfHosted::hidden),
      settings(QStringLiteral("about"), QStringLiteral("Mivo.Settings"), QStringLiteral("AboutSection"),
               QStringLiteral("About the App"), QStringLiteral("info.circle.fill"),
               QStringLiteral("Why Mivo exists and who built it"), SelfHosted::listed),
      // Canvases.
      page(QStringLiteral("canvases"), QStringLiteral("Mivo.Canvas"), QStringLiteral("CanvasListPage"),
           QStringLiteral("Canvases"), QStringLiteral("rectangle.3.group"), Kind::canvases),
      page(QStringLiteral("canvas"), QStringLiteral("Mivo.Canvas"), QStringLiteral("CanvasPage"),
           QStringLiteral("Canvas"), QStringLiteral("rectangle.3.group"), Kind::canvas),
      sheet(QStringLiteral("selfHostPairing"), QStringLiteral("Mivo.SelfHost"),
            QStringLiteral("SelfHostPairingSheet"), QStringLiteral("Pair iPhone"), QStringLiteral("qrcode")),
      sheet(QStringLiteral("selfHostDevices"), QStringLiteral("Mivo.SelfHost"),
            QStringLiteral("SelfHostDevicesSheet"), QStringLiteral("Paired Devices"),
            QStringLiteral("iphone.and.arrow.forward")),
      // Backup sheets, opened from the Backup tab of the self-hosting settings.
      sheet(QStringLiteral("backupRecoveryPhrase"), QStringLiteral("Mivo.Backup"),
            QStringLiteral("BackupRecoveryPhraseSheet"), QStringLiteral("Recovery Phrase"),
            QStringLiteral("lock.fill")),
      sheet(QStringLiteral("backupRestore"), QStringLiteral("Mivo.Backup"),
            QStringLiteral("BackupRestoreSheet"), QStringLiteral("Restore from Backup"),
            QStringLiteral("exclamationmark.octagon.fill")),
      sheet(QStringLiteral("backupVerify"), QStringLiteral("Mivo.Backup"),
            QStringLiteral("BackupVerifySheet"), QStringLiteral("Verify Backup"),
            QStringLiteral("checkmark.seal.fill")),
      // The library migration, opened from "Move my library…" in the self-hosting settings.
      sheet(QStringLiteral("moveLibrary"), QStringLiteral("Mivo.SelfHost"), QStringLiteral("MigrationSheet"),
            QStringLiteral("Move my library"), QStringLiteral("arrow.triangle.2.circlepath")),
      // The creator tools, opened from the View menu.
      sheet(QStringLiteral("creatorTools"), QStringLiteral("Mivo.Reflect"), QStringLiteral("CreatorSheet"),
            QStringLiteral("Creator Tools"), QStringLiteral("wand.and.stars")),
      // The command palette, laid over the window's content while it shows.
      sheet(QStringLiteral("commandBar"), QStringLiteral("Mivo.Home"), QStringLiteral("CommandBar"),
            QStringLiteral("Command Bar"), QStringLiteral("magnifyingglass"),
            QStringLiteral("toggleCommandBar")),
      // "New from Template…" (File menu, Ctrl+Shift+N).
      sheet(QStringLiteral("templatePicker"), QStringLiteral("Mivo.Notes"),
            QStringLiteral("TemplatePickerSheet"), QStringLiteral("New from Template"),
            QStringLiteral("doc.badge.plus"), QStringLiteral("showTemplatePicker"),
            QStringLiteral("New from Template\u2026")),
      // Resource library, explore and smart collections.
      sheet(QStringLiteral("newSmartCollection"), QStringLiteral("Mivo.Library"),
            QStringLiteral("SmartCollectionSheet"), QStringLiteral("New Smart Collection"),
            QStringLiteral("plus")),
      page(QStringLiteral("collection"), QStringLiteral("Mivo.Library"),
           QStringLiteral("ProductionLibraryView"), QStringLiteral("Library"),
           QStringLiteral("books.vertical"), Kind::collection),
      page(QStringLiteral("explore"), QStringLiteral("Mivo.Library"), QStringLiteral("ExploreView"),
           QStringLiteral("Explore"), QStringLiteral("square.grid.2x2"), Kind::explore),
      page(QStringLiteral("libraryInspector"), QStringLiteral("Mivo.Library"),
           QStringLiteral("LibraryResourceInspector"), QStringLiteral("Library"),
           QStringLiteral("sidebar.trailing")),
      // Custom collections: the overview, and one collection's page (the sidebar item's payload).
      page(QStringLiteral("collections"), QStringLiteral("Mivo.Collections"),
           QStringLiteral("CollectionsOverviewPage"), QStringLiteral("Collections"),
           QStringLiteral("square.grid.2x2"), Kind::collections),
      page(QStringLiteral("customCollection"), QStringLiteral("Mivo.Collections"),
           QStringLiteral("CollectionDetailPage"), QStringLiteral("Collection"), QStringLiteral("folder"),
           Kind::customCollection),
      // The Ask chat takes the question another surface handed over; as a side pane it does not.
      page(QStringLiteral("askMivo"), QStringLiteral("Mivo.Ask"), QStringLiteral("AskMivoFullView"),
           QStringLiteral("Ask Mivo"), QStringLiteral("sparkles"), Kind::askMivo),
      page(QStringLiteral("askMivoPane"), QStringLiteral("Mivo.Ask"), QStringLiteral("AskMivoPane"),
           QStringLiteral("Ask Mivo"), QStringLiteral("sparkles")),
      page(QStringLiteral("canvasPane"), QStringLiteral("Mivo.Canvas"), QStringLiteral("CanvasEditorView"),
           QStringLiteral("Canvas"), QStringLiteral("rectangle.3.group")),
      // Places whose screens later parts build.
      page(QStringLiteral("home"), QStringLiteral("Mivo.Home"), QStringLiteral("HomeFeedView"),
           QStringLiteral("Home"), QStringLiteral("house"), Kind::home),
      page(QStringLiteral("nowPlaying"), QStringLiteral("Mivo.External"), QStringLiteral("NowPlayingPage"),
           QStringLiteral("Now Playing"), QStringLiteral("music.note"), Kind::nowPlaying),
      page(QStringLiteral("picks"), QStringLiteral("Mivo.Picks"), QStringLiteral("PicksPage"),
           QStringLiteral("Picks"), QStringLiteral("square.stack"), Kind::picks),
      page(QStringLiteral("map"), QStringLiteral("Mivo.Picks"), QStringLiteral("PlacesMapPage"),
           QStringLiteral("Map"), QStringLiteral("mappin.and.ellipse"), Kind::map),
      placeholder(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("gearshape")),
      page(QStringLiteral("constellation"), QStringLiteral("Mivo.Reflect"), QStringLiteral("ReflectPage"),
           QStringLiteral("Reflect"), QStringLiteral("sparkle"), Kind::constellation),
      page(QStringLiteral("tag"), QStringLiteral("Mivo.Notes"), QStringLiteral("TagPage"),
           QStringLiteral("Tag"), QStringLiteral("tag"), Kind::tag),
      placeholder(QStringLiteral("customCollectionUnavailable"), QStringLiteral("Collection"),
                  QStringLiteral("folder")),
  };
}

}  // namespace

const std::vector<Screen>& screenTable() {
  // A local static is initialized once even when several threads make the first call together, and
  // being const it needs no lock afterwards. The vector does not grow, so pointers to its elements
  // stay valid until the program's statics are destroyed.
  static const std::vector<Screen> table = rows();
  return table;
}

// The match is exact and case-sensitive. Callers borrow the row and must not delete it.
const Screen* findScreen(QStringView key) {
  for (const Screen& screen : screenTable())
    if (screen.key == key) return &screen;
  return nullptr;
}

const Screen* findScreenForSidebar(SidebarItem::Kind kind) {
  // sidebarItem is an optional, and an empty one equals no kind, so rows without a sidebar item
  // cannot match by accident.
  for (const Screen& screen : screenTable())
    if (screen.sidebarItem == kind) return &screen;
  return nullptr;
}

QString fixedSidebarTitle(SidebarItem::Kind kind) {
  // Has to come before the lookup: a kind with a payload can have a row too, with a general title
  // such as "Collection" for customCollection, and that would be returned in place of the empty
  // string.
  if (SidebarItem::carriesPayload(kind)) return {};
  const Screen* screen = findScreenForSidebar(kind);
  // A kind without a row gives an empty string as well, so callers cannot tell it from a kind that
  // carries a payload.
  return screen ? screen->title : QString();
}

std::vector<const Screen*> settingsScreens() {
  std::vector<const Screen*> found;
  // The test is on settingsSection and not on the key, so "settingsSidebar" and the plain
  // "settings" row, which belong to no section, are left out.
  for (const Screen& screen : screenTable())
    if (!screen.settingsSection.isEmpty()) found.push_back(&screen);
  return found;
}

std::vector<const Screen*> listedSettingsScreens(bool selfHosted) {
  std::vector<const Screen*> listed;
  // Filtering keeps the order of settingsScreens(). With selfHosted false all twelve sections
  // pass; with true the account, integrations, privacy and feedback rows drop out and eight
  // remain. The pointers lead into the static table, not into the temporary vector walked here, so
  // they stay valid after it is gone.
  for (const Screen* screen : settingsScreens())
    if (!selfHosted || screen->listedWhenSelfHosted) listed.push_back(screen);
  return listed;
}

const Screen* findScreenForCommand(QStringView command) {
  // Most rows have an empty command, so without this check an empty argument would match the first
  // of them, the "library" page.
  if (command.isEmpty()) return nullptr;
  for (const Screen& screen : screenTable())
    if (screen.command == command) return &screen;
  return nullptr;
}

// Answers from the table alone, so true does not mean that a command exists: an unknown or empty
// name gives true too.
bool isCommandAvailable(QStringView command) {
  const Screen* screen = findScreenForCommand(command);
  // The null test must come first, both to guard the call and because a command that opens no
  // screen has nothing to wait for.
  return screen == nullptr || screen->isBuilt();
}

}  // namespace mivo
