// Commands, sidebar navigation, settings, the content and inspector choice, the pairing nudge
// and the sidebar's rows.
#include <QLocale>
#include <algorithm>
#include <utility>

#include "Data/ScreenTable.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

using Kind = SidebarItem::Kind;
// Settings key set to true once the nudge was answered, either by opening the pairing settings or
// by dismissing it; nothing here sets it back to false. Changing the string would lose the stored
// answer.
constexpr const char* kPairingNudgeKey = "selfHost.didShowPairingNudge";

// Yields text only when the variant holds a QString; a number or an invalid variant gives nullopt
// instead of being converted. An empty string still counts as a payload, so callers that need
// words test for that themselves.
std::optional<QString> textPayload(const QVariant& value) {
  return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

// Call it once per commands object. The handlers are lambdas, which Qt cannot recognise as
// duplicates, so a second call would run each of them twice and every toggle would undo itself.
// With `this` as the context object, the connections end when the controller is destroyed.
void MainWindowController::observe(MainWindowCommands& commands) {
  connect(&commands, &MainWindowCommands::toggleCommandBar, this,
          [this] { sheets_.setShowCommandBar(!sheets_.showCommandBar()); });
  // Flips the preference even while nothing can be inspected; the change then shows with the next
  // save that can be.
  connect(&commands, &MainWindowCommands::toggleInspector, this, [this] {
    showInspector_ = !showInspector_;
    notify(kSelection);
  });
  connect(&commands, &MainWindowCommands::toggleAskMivo, this, [this](const QVariant& question) {
    const auto text = textPayload(question);
    // The question is stored before the chat is selected, so it is already in the navigation when
    // the content switches. A command without text opens the chat and leaves a question that is
    // still pending as it was.
    if (text && !text->isEmpty()) nav_->setPendingAskQuestion(*text);
    selectSidebarItem(SidebarItem::plain(Kind::askMivo));
    notify(kContent);
  });
  connect(&commands, &MainWindowCommands::enrichmentDidWrite, this,
          [this] { refreshBookmarksIfSignedIn(true); });
  connect(&commands, &MainWindowCommands::showImport, this,
          [this] { openBuiltSettings(QStringLiteral("importData")); });
  connect(&commands, &MainWindowCommands::navigateToCategory, this, [this](const QVariant& name) {
    if (const auto text = textPayload(name)) selectSidebarItem(SidebarItem::with(Kind::category, *text));
  });
  connect(&commands, &MainWindowCommands::openNote, this, [this](const QVariant& id) {
    // Without a text id the command still does something: it opens the list of notes. The category
    // and tag commands ignore such a payload.
    const auto text = textPayload(id);
    selectSidebarItem(text ? SidebarItem::with(Kind::note, *text) : SidebarItem::plain(Kind::notes));
  });
  connect(&commands, &MainWindowCommands::openToday, this, &MainWindowController::openTodayNote);
  connect(&commands, &MainWindowCommands::showTemplatePicker, this,
          [this] { sheets_.setShowTemplatePicker(true); });
  connect(&commands, &MainWindowCommands::openSettingsInMainWindow, this,
          [this] { openBuiltSettings(QStringLiteral("general")); });
  connect(&commands, &MainWindowCommands::openTag, this, [this](const QVariant& tag) {
    const auto text = textPayload(tag);
    if (!text) return;
    // Tags are selected in lower case and without the hashes around them: "##Swift#" becomes
    // "swift", while a hash inside the text stays. A payload of only "#" ends up empty and selects
    // nothing.
    QString cleaned = text->toLower();
    while (cleaned.startsWith(QLatin1Char('#'))) cleaned.remove(0, 1);
    while (cleaned.endsWith(QLatin1Char('#'))) cleaned.chop(1);
    if (!cleaned.isEmpty()) selectSidebarItem(SidebarItem::with(Kind::tag, cleaned));
  });
  connect(&commands, &MainWindowCommands::openBookmark, this, [this](const QVariant& id) {
    // The local task object may go out of scope at once: a QCoro coroutine starts running when
    // called and goes on after its Task is destroyed.
    if (const auto text = textPayload(id)) auto task = openBookmark(*text);
  });
  connect(&commands, &MainWindowCommands::openAllSaves, this, [this] {
    // The open save is cleared first, so the full list appears without the inspector of an earlier
    // save.
    setSelectedBookmark(std::nullopt);
    selectSidebarItem(SidebarItem::plain(Kind::allBookmarks));
  });
}

// --- sidebar selection

void MainWindowController::selectSidebarItem(std::optional<SidebarItem> item) {
  // When setSidebarItem returns false, the parts that depend on the item are announced from here.
  // kSidebarRows is left out, so this path does not rebuild the rows.
  if (!nav_->setSidebarItem(std::move(item))) notify(kContent | kSelection | kLibraryKeys);
}

// Whoever chose the item (the sidebar, a command, the library), the selection went with it.
void MainWindowController::handleSidebarSelectionChange() {
  // Only a change after the start counts as a choice that the default destination must respect; an
  // item set before start() leaves the default free to apply.
  if (started_) didApplyDefaultDestination_ = true;
  showSettings_ = false;
  // Choosing an item leaves the settings for good, so the save they closed is forgotten; otherwise
  // a later closeSettings() could bring it back over unrelated content.
  saveClosedBySettings_.reset();
  const auto& item = nav_->sidebarItem();
  // The library inspector belongs to Kind::collection alone, so every other item, and no item at
  // all, drops its choice. Kind::collections and Kind::customCollection are different kinds and
  // drop it too.
  if (!(item && item->is(Kind::collection))) {
    nav_->clearLibraryInspection();
    if (item && item->is(Kind::allBookmarks)) refreshBookmarksIfSignedIn(false);
  }
  // kPanes is included because the add-pane menu depends on the selected item being a note, and
  // kSidebarRows because each row carries its own selected flag.
  notify(kContent | kSelection | kSidebarRows | kPanes | kLibraryKeys);
}

void MainWindowController::selectFromSidebar(const QString& itemKey) {
  // A key that does not parse is ignored and the current selection stays.
  if (const auto item = SidebarItem::fromKey(itemKey)) selectSidebarItem(item);
}

void MainWindowController::showScreen(const QString& key) {
  // A key with no row in the screen table is not an error: it goes on to selectFromSidebar, so
  // keys of items with a payload can be passed here as well.
  const Screen* screen = findScreen(key);
  if (screen && screen->isSheet())
    sheets_.presentSheet(key);
  else
    selectFromSidebar(key);
}

void MainWindowController::openTodayNote() { auto task = openTodayNoteTask(); }

QCoro::Task<void> MainWindowController::openTodayNoteTask() {
  // The controller can be destroyed while the note is being fetched or created. The guard has to
  // be taken before the await and tested before any member is used after it.
  const QPointer<MainWindowController> alive = this;
  const auto id = co_await ports_.notes.openOrCreateDailyNote(QDate::currentDate());
  // Without an id the window stays as it is: the open save is cleared only once there is a note to
  // show.
  if (!alive || !id) co_return;
  setSelectedBookmark(std::nullopt);
  selectSidebarItem(SidebarItem::with(Kind::note, *id));
}

void MainWindowController::retryCollections() {
  const auto owner = ports_.account.activeOwnerID();
  if (!owner) return;
  auto task = ports_.collections.refresh(owner, true);
}

bool MainWindowController::canOpenSettings(const QString& section) const {
  // The section "general" is looked up as "settings.general"; a section the table does not know
  // gives false, like one that is not built.
  const Screen* screen = findScreen(QStringLiteral("settings.") + section);
  return screen && screen->isBuilt();
}

void MainWindowController::openSettings(const QString& section) {
  // The id must be saved before the next line clears the selection. It is written only when a save
  // is shown, so going from one section to another with the settings already open keeps the save
  // remembered by the first call.
  if (const auto& shown = nav_->selection().shown) saveClosedBySettings_ = shown;
  setSelectedBookmark(std::nullopt);
  selectedSettingsSection_ = section;
  showSettings_ = true;
  notify(kContent | kSelection | kPanes | kLibraryKeys);
}

// A command never opens a blank page: a section whose screen is not built stays closed.
void MainWindowController::openBuiltSettings(const QString& section) {
  if (canOpenSettings(section)) openSettings(section);
}

// The save that the settings page closed comes back with its inspector while the library still
// holds it selected; a selection changed meanwhile keeps what it became.
void MainWindowController::closeSettings() {
  showSettings_ = false;
  // The remembered id is taken out whether or not it is used, so it can be restored at most once.
  const auto closed = std::exchange(saveClosedBySettings_, std::nullopt);
  const auto& selection = nav_->selection();
  // Restored only if no other save was opened meanwhile, the closed one is still selected and it
  // is still loaded. If "a" was closed by the settings and "b" is shown by now, "b" stays.
  if (closed && !selection.shown && selection.selected.contains(*closed) && findLoaded(*closed)) {
    lastShownId_ = *closed;  // shown again, not opened: no second product event
    nav_->setShown(closed);
  }
  notify(kContent | kSelection | kPanes | kLibraryKeys);
}

void MainWindowController::toggleSidebar() {
  sidebarVisible_ = !sidebarVisible_;
  notify(kSidebar);
}

QString MainWindowController::sidebarToggleLabel() const {
  return sidebarVisible_ ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
}

void MainWindowController::askFromHome(const QString& question) {
  nav_->setPendingAskQuestion(question);
  selectSidebarItem(SidebarItem::plain(Kind::askMivo));
}

void MainWindowController::openNowPlaying() { selectSidebarItem(SidebarItem::plain(Kind::nowPlaying)); }

// --- content and inspector

QString MainWindowController::contentPlace() const {
  // The settings cover whatever the sidebar has selected; the item stays selected beneath and its
  // place returns when they close.
  if (showSettings_) return QStringLiteral("settings");
  const std::optional<SidebarItem>& item = nav_->sidebarItem();
  if (!item) return QStringLiteral("library");
  switch (item->kind) {
    case Kind::allBookmarks:
    case Kind::category:
    case Kind::platform:
    case Kind::smartCollection:
      return QStringLiteral("library");
    // A collection can be deleted, or not be loaded yet, while its item is still selected; the id
    // is therefore checked against the current list each time, and a missing one gets a place of
    // its own.
    case Kind::customCollection: {
      const auto& all = ports_.collections.collections();
      const QString& id = item->payload;
      const bool found =
          std::any_of(all.cbegin(), all.cend(), [&id](const MainWindowCollection& c) { return c.id == id; });
      return found ? QStringLiteral("customCollection") : QStringLiteral("customCollectionUnavailable");
    }
    default:
      // The place is the key up to the first colon, so a key such as "note:42" gives "note", and a
      // key without a colon is returned whole.
      return item->key().section(QLatin1Char(':'), 0, 0);
  }
}

// Also true when no sidebar item is selected. Kind::collection is not among the library places,
// since contentPlace() derives its place from its key.
bool MainWindowController::showsLibrary() const { return contentPlace() == QLatin1String("library"); }

QString MainWindowController::contentTitle() const {
  if (showSettings_) return QStringLiteral("Settings");
  const std::optional<SidebarItem>& item = nav_->sidebarItem();
  if (!item) return QStringLiteral("Your Saves");
  const QString& payload = item->payload;
  const Kind kind = item->kind;
  // Kinds without a payload have fixed titles and end here. The kinds below look their payload up
  // in the current lists and fall back to a general name when the id is not found, so a removed
  // item still has a title.
  if (!SidebarItem::carriesPayload(kind)) return fixedSidebarTitle(kind);
  switch (kind) {
    case Kind::category:
    case Kind::platform:
      return payload;
    case Kind::tag:
      return QLatin1Char('#') + payload;
    case Kind::canvas:
      return ports_.canvases.canvasTitle(payload).value_or(QStringLiteral("Canvas"));
    case Kind::note: {
      for (const Note& note : ports_.notes.notes()) {
        if (note.id() == payload) return note.displayTitle();
      }
      return QStringLiteral("Note");
    }
    case Kind::smartCollection: {
      for (const auto& smart : ports_.smartCollections.collections()) {
        if (smart.id == payload) return smart.name;
      }
      return QStringLiteral("Smart Collection");
    }
    case Kind::customCollection: {
      for (const auto& collection : ports_.collections.collections()) {
        if (collection.id == payload) return collection.name;
      }
      return QStringLiteral("Collection unavailable");
    }
    default:
      return {};
  }
}

// Decides by place whether the open save may have an inspector. Among items with a payload only
// notes and canvases refuse it; among the plain ones only those listed allow it, so a save stays
// selected on the map but its inspector is hidden there.
bool MainWindowController::canInspectSelectedBookmark() const {
  if (showSettings_ || !selectedBookmark()) return false;
  const std::optional<SidebarItem>& item = nav_->sidebarItem();
  if (!item) return true;
  const Kind kind = item->kind;
  if (SidebarItem::carriesPayload(kind)) return kind != Kind::note && kind != Kind::canvas;
  // The Ask chat's source rows open their save beside the conversation.
  return kind == Kind::home || kind == Kind::constellation || kind == Kind::collections ||
         kind == Kind::allBookmarks || kind == Kind::askMivo;
}

bool MainWindowController::canInspectLibrarySelection() const {
  const std::optional<SidebarItem>& item = nav_->sidebarItem();
  return !showSettings_ && item && item->is(Kind::collection) && nav_->libraryInspection().has_value();
}

// showInspector_ is only the wish; what is presented also needs something to inspect. The wish
// therefore survives places without an inspector and takes effect again afterwards.
bool MainWindowController::isInspectorPresented() const {
  return !showSettings_ && showInspector_ && (canInspectSelectedBookmark() || canInspectLibrarySelection());
}

void MainWindowController::setInspectorPresented(bool presented) {
  if (presented) {
    showInspector_ = true;
  } else if (canInspectSelectedBookmark() || canInspectLibrarySelection()) {
    // A false that arrives while nothing can be inspected is not stored. If the view reports the
    // pane closed because the save was deselected, the wish stays true and the next save opens
    // with its inspector.
    showInspector_ = false;
  }
  // Sent even when the value was not stored, so that a bound view reads the actual state again.
  notify(kSelection);
}

void MainWindowController::openRelatedBookmark(const QString& id) {
  for (const Bookmark& save : ports_.saves.bookmarks()) {
    if (save.id() != id) continue;
    // A save with a linked note opens that note instead of the inspector. The loop returns right
    // after, since either call may change what the window shows; an id that is not loaded does
    // nothing.
    if (!openLinkedNote(save)) setSelectedBookmark(save);
    notify(kSelection);
    return;
  }
}

// --- panes that depend on the rest of the window

bool MainWindowController::showAddPaneMenu() const {
  const std::optional<SidebarItem>& item = nav_->sidebarItem();
  return !showSettings_ && item && item->is(SidebarItem::Kind::note);
}

void MainWindowController::addNotePane(const QString& noteID) {
  sheets_.setShowSplitPicker(false);
  panes_.addPane(Pane::make(Pane::Kind::note, noteID));
  notify(kPanes);
}

void MainWindowController::addSelectedBookmarkPane() {
  if (const auto save = selectedBookmark()) panes_.addPane(Pane::make(Pane::Kind::bookmark, save->id()));
}

// --- pairing nudge

bool MainWindowController::showPairingNudge() const {
  // It waits until the onboarding is done.
  return gate_.backendModeRaw() == QLatin1String("self_hosted") && !boolSetting(kPairingNudgeKey) &&
         !showSettings_ && !gate_.showOnboarding() && boolSetting(kCompletedOnboardingKey);
}

void MainWindowController::openPairingSettings() {
  // Marked as answered before the settings open, because the notification at the end of
  // openSettings() is what makes the view read showPairingNudge again.
  setBoolSetting(kPairingNudgeKey, true);
  openSettings(QStringLiteral("selfHosting"));
}

void MainWindowController::dismissPairingNudge() {
  setBoolSetting(kPairingNudgeKey, true);
  notify(kContent);
}

// --- sidebar rows

QString MainWindowController::todayDayKey() const {
  // The C locale keeps the digits and the format the same for every user. rebuildSidebar()
  // compares this text with the "dailyNote" property of notes, so a localized form would never
  // match.
  return QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
}

std::vector<Note> MainWindowController::pinnedNotes() const {
  std::vector<Note> pinned;
  for (const Note& note : ports_.notes.notes()) {
    if (note.pinned && !note.archivedAt) pinned.push_back(note);
  }
  // Sorting must come before the cut: of eleven pinned notes the eight newest remain and the three
  // oldest are dropped.
  sortNotesNewestFirst(pinned);
  if (pinned.size() > 8) pinned.resize(8);
  return pinned;
}

void MainWindowController::recomputeSmartCounts() {
  ++smartCountComputations_;
  // Cleared even when no count follows, so that numbers from an earlier list cannot remain beside
  // a partial one.
  smartCounts_.clear();
  // While only the newest saves are listed, a count of them would be a part told as the whole:
  // the rows show none until the whole list is there.
  const auto& saves = ports_.saves.bookmarks();
  // With 200 saves loaded of a library of 1200 nothing is counted; with 200 of 200 each
  // collection's matches are.
  if (ports_.saves.librarySize() <= static_cast<qsizetype>(saves.size())) {
    for (const SmartCollectionEntry& smart : ports_.smartCollections.collections()) {
      smartCounts_.insert(
          smart.id, static_cast<int>(ports_.smartCollections.matchingBookmarks(smart.id, saves).size()));
    }
  }
  notify(kSidebarRows | kContent);
}

// Builds all rows anew from the ports and the cached smart counts, then replaces the model's rows
// in one step. It counts no matches itself; recomputeSmartCounts() must have run for the numbers
// to be current.
void MainWindowController::rebuildSidebar() {
  ++sidebarBuilds_;
  std::vector<SidebarRow> rows;
  const auto selectedKey = selectedSidebarKey();
  auto row = [&](QString section, QString icon, QString title, int count, const SidebarItem& item,
                 double indent = 0) {
    // The key is both what a click hands back to selectFromSidebar and what marks the row as
    // selected.
    const QString key = item.key();
    rows.push_back({std::move(section),
                    SidebarRow::Kind::item,
                    std::move(icon),
                    std::move(title),
                    count,
                    key,
                    indent,
                    key == selectedKey,
                    {}});
  };
  // A fixed entry takes its title and symbol from the screen table's row of its item.
  auto screenRow = [&](QString section, int count, const SidebarItem& item) {
    // A kind without a row in the screen table still gets an entry, with a plain circle and its
    // kind's name.
    const Screen* screen = findScreenForSidebar(item.kind);
    row(std::move(section), screen ? screen->symbol : QStringLiteral("circle"),
        screen ? screen->title : SidebarItem::kindName(item.kind), count, item);
  };
  const QString workspace = QStringLiteral("Workspace");
  screenRow({}, 0, SidebarItem::plain(Kind::home));

  const auto& notes = ports_.notes.notes();
  const QString today = todayDayKey();
  const auto todayNote = std::find_if(notes.cbegin(), notes.cend(), [&](const Note& note) {
    return note.properties.value(QStringLiteral("dailyNote")) == today;
  });
  // Stays empty while today has no note.
  const QString todayKey =
      todayNote == notes.cend() ? QString() : SidebarItem::with(Kind::note, todayNote->id()).key();
  // The test for an empty key matters: with no item selected, selectedKey is empty as well, and
  // the two would compare equal and mark Today as selected. The date label follows the user's
  // locale, unlike the key above.
  rows.push_back({workspace, SidebarRow::Kind::today, QStringLiteral("calendar"), QStringLiteral("Today"), 0,
                  todayKey, 0, !todayKey.isEmpty() && todayKey == selectedKey,
                  QLocale().toString(QDate::currentDate(), QStringLiteral("MMM d"))});
  const int archived = static_cast<int>(
      std::count_if(notes.cbegin(), notes.cend(), [](const Note& n) { return n.archivedAt.has_value(); }));
  // Archived notes are counted apart: of 12 notes with 3 archived this row shows 9 and the archive
  // row 3. Without archived notes the archive row is left out.
  screenRow(workspace, static_cast<int>(notes.size()) - archived, SidebarItem::plain(Kind::notes));
  screenRow(workspace, 0, SidebarItem::plain(Kind::collection));
  screenRow(workspace, 0, SidebarItem::plain(Kind::explore));
  screenRow(workspace, 0, SidebarItem::plain(Kind::nowPlaying));
  // Takes the size of the whole library, not the number of loaded saves, so the count is right
  // while only part of the list is there.
  screenRow(workspace, static_cast<int>(ports_.saves.librarySize()), SidebarItem::plain(Kind::allBookmarks));
  if (gate_.backendModeRaw() != QLatin1String("self_hosted")) {
    screenRow(workspace, ports_.saves.picksCount(), SidebarItem::plain(Kind::picks));
  }
  screenRow(workspace, 0, SidebarItem::plain(Kind::map));
  screenRow(workspace, static_cast<int>(ports_.canvases.canvasIds().size()),
            SidebarItem::plain(Kind::canvases));
  if (archived >= 1) {
    screenRow(workspace, archived, SidebarItem::plain(Kind::archivedNotes));
  }

  const QString collectionsSection = QStringLiteral("Collections");
  const auto& collections = ports_.collections.collections();
  // The collections section has no header; its rows carry a section name of their own so the
  // view can space it from the workspace.
  screenRow(QStringLiteral(" "), static_cast<int>(collections.size()), SidebarItem::plain(Kind::collections));
  // Collections already there are shown even while a reload runs or after it failed; the state row
  // below appears only when the list is empty.
  if (!collections.empty()) {
    for (const MainWindowCollection& collection : collections) {
      row(QStringLiteral(" "), collection.icon.isEmpty() ? QStringLiteral("folder") : collection.icon,
          collection.name, collection.itemCount, SidebarItem::with(Kind::customCollection, collection.id),
          12);
    }
  } else {
    SidebarRow state{QStringLiteral(" "),
                     SidebarRow::Kind::empty,
                     {},
                     QStringLiteral("No collections yet"),
                     0,
                     {},
                     0,
                     false,
                     {}};
    // Loading is tested before the error, so a retry shows its progress instead of the message of
    // the attempt before.
    if (ports_.collections.isLoading()) {
      state.kind = SidebarRow::Kind::loading;
      state.title = QStringLiteral("Loading…");
    } else if (ports_.collections.errorMessage()) {
      state.kind = SidebarRow::Kind::retry;
      state.icon = QStringLiteral("arrow.clockwise");
      state.title = QStringLiteral("Retry collections");
    }
    rows.push_back(std::move(state));
  }

  for (const Note& note : pinnedNotes()) {
    row(QStringLiteral("Pinned"),
        note.icon && !note.icon->isEmpty() ? *note.icon : QStringLiteral("doc.text"), note.displayTitle(), 0,
        SidebarItem::with(Kind::note, note.id()));
  }
  for (const SmartCollectionEntry& smart : ports_.smartCollections.collections()) {
    // An id without a cached count reads as 0, which is how the rows look while the library is
    // only partly loaded.
    row(QStringLiteral("Smart Collections"), QStringLiteral("sparkle"), smart.name,
        smartCounts_.value(smart.id), SidebarItem::with(Kind::smartCollection, smart.id));
  }
  sidebar_.setRows(std::move(rows));
}

}  // namespace mivo
