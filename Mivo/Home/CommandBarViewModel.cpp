/*
 * Drives the command palette: takes the typed text, decides between search, ask and save mode,
 * holds the results with their selection, and carries out the chosen one. A change of the query
 * goes through scheduleSearch() to performSearch(), which either switches the mode or replaces the
 * results, and each replacement puts the selection back on the first row. submit() acts on the
 * mode's text or on the selected result and asks for the palette to close. Creating a note,
 * mapping and saving a link go on after that as coroutines, which report through toasts and check
 * that the services still exist after waiting.
 */
#include "Home/CommandBarViewModel.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QUuid>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ToastManager.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

// Used for outcomes; the progress toasts below need longer times because they must last until an
// outcome replaces them.
constexpr double kToastSeconds = 4;

// Longer than a note's creation may take (the request gives up before): the outcome replaces it.
constexpr double kCreateProgressSeconds = 30;
// Longer than any map of content takes: the outcome replaces it.
constexpr double kMapProgressSeconds = 120;

// Builds the row handed to the view. The index is the position in the list the row came from:
// results_ for sectionRows(), the saves for recentRows(). activate() and openRecent() expect that
// same index back.
QVariantMap resultRow(const CommandResult& result, int index) {
  QString title, detail, trailing, icon, thumbnail, media;
  if (const Bookmark* save = result.bookmark()) {
    title = save->displayTitle();
    detail = save->category.value_or(QString());
    trailing = save->sourceName();
    icon = save->typeIconName();
    if (const auto url = save->thumbnailURL()) thumbnail = url->toString();
    media = save->thumbnailMediaObjectId.value_or(QString());
  } else if (const Note* note = result.note()) {
    title = note->displayTitle();
    detail = note->tagSummary().value_or(QString());
    trailing = QStringLiteral("Note");
    icon = note->icon.value_or(QStringLiteral("doc.text"));
  } else {
    title = result.action()->label;
    trailing = QStringLiteral("Command");
    icon = result.action()->icon;
  }
  return {{QStringLiteral("index"), index},
          {QStringLiteral("id"), result.id()},
          {QStringLiteral("title"), title},
          {QStringLiteral("detail"), detail},
          {QStringLiteral("trailing"), trailing},
          {QStringLiteral("icon"), icon},
          {QStringLiteral("thumbnailUrl"), thumbnail},
          {QStringLiteral("thumbnailMediaObjectId"), media},
          {QStringLiteral("isSave"), result.bookmark() != nullptr},
          {QStringLiteral("accessibilityLabel"), result.accessibilityLabel()}};
}

}  // namespace

CommandBarViewModel::CommandBarViewModel(QObject* parent) : QObject(parent) {
  // Each start begins the wait anew, so a burst of typing leads to one search, 120 ms after the
  // last change.
  debounce_.setSingleShot(true);
  debounce_.setInterval(kCommandDebounceMs);
  connect(&debounce_, &QTimer::timeout, this, &CommandBarViewModel::performSearch);
}

void CommandBarViewModel::setServices(HomeServices* services) {
  if (services_ == services) return;
  // The old connections go first, or the former services would go on triggering updates here.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  services_ = services;
  if (services_) {
    const BookmarkList& saves = services_->saves();
    // Taken now so that libraryDidChange() compares with these services' count and not with that
    // of the former ones.
    saveCount_ = static_cast<int>(saves.bookmarks().size());
    connections_.push_back(
        connect(&saves, &BookmarkList::bookmarksChanged, this, &CommandBarViewModel::libraryDidChange));
    connections_.push_back(
        connect(&saves, &BookmarkList::isLoadingChanged, this, &CommandBarViewModel::contentChanged));
    connections_.push_back(
        connect(&saves, &BookmarkList::refreshStateChanged, this, &CommandBarViewModel::contentChanged));
    connections_.push_back(connect(&services_->notes(), &NoteService::isLoadingChanged, this,
                                   &CommandBarViewModel::contentChanged));
  }
  Q_EMIT servicesChanged();
  Q_EMIT libraryChanged();
  Q_EMIT contentChanged();
}

QString CommandBarViewModel::modeName() const {
  switch (mode_) {
    case CommandMode::ask:
      return QStringLiteral("ask");
    case CommandMode::save:
      return QStringLiteral("save");
    case CommandMode::search:
      break;
  }
  return QStringLiteral("search");
}

// The text is announced before the search is scheduled, so the field does not wait for results.
// The early return for equal text also stops performSearch() from looping when it sets the query
// itself.
void CommandBarViewModel::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  Q_EMIT queryChanged();
  Q_EMIT contentChanged();
  scheduleSearch();
}

void CommandBarViewModel::setMode(CommandMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Q_EMIT modeChanged();
  Q_EMIT contentChanged();
}

void CommandBarViewModel::setSelectedIndex(int index) {
  if (selectedIndex_ == index) return;
  selectedIndex_ = index;
  Q_EMIT selectionChanged();
  Q_EMIT contentChanged();
}

void CommandBarViewModel::setResults(std::vector<CommandResult> results) {
  // Replaced before the selection is announced, so that listeners read the new list. The index
  // becomes 0 even for an empty list, which is why submit() checks the range.
  results_ = std::move(results);
  selectedIndex_ = -1;  // so that the change below always notifies
  setSelectedIndex(0);
  Q_EMIT resultsChanged();
  Q_EMIT contentChanged();
}

void CommandBarViewModel::scheduleSearch() {
  debounce_.stop();
  // Ordinary text waits for the pause. An empty query and one starting with ">" run at once, so
  // that the recent saves or the new mode appear without delay.
  if (!query_.isEmpty() && !query_.startsWith(QLatin1Char('>')))
    debounce_.start();
  else
    performSearch();
}

void CommandBarViewModel::performSearch() {
  if (const auto prefix = modePrefix(query_)) {
    // The mode has to change before the query. For ">ask" the rest is empty, so setQuery() runs
    // performSearch() again right away; still in search mode, that run would list the recent saves
    // instead of leaving the results empty.
    setMode(prefix->mode);
    setResults({});
    setQuery(prefix->rest);  // itself a change of the query: runs the search again
    return;
  }
  // Ask and save act on the text itself, so they list nothing.
  if (mode_ != CommandMode::search) {
    setResults({});
    return;
  }
  if (query_.isEmpty()) {
    showRecentResults();
    return;
  }
  if (!services_) return;
  setResults(searchResults(query_, services_->notes().notes(), services_->saves().bookmarks(),
                           services_->now(), static_cast<bool>(services_->generateMap())));
}

void CommandBarViewModel::showRecentResults() {
  setResults(services_ ? recentResults(services_->saves().bookmarks()) : std::vector<CommandResult>());
}

void CommandBarViewModel::libraryDidChange() {
  Q_EMIT libraryChanged();
  Q_EMIT contentChanged();
  const int count = static_cast<int>(services_->saves().bookmarks().size());
  // Only a changed number of saves rebuilds the list, because doing so resets the selection. An
  // edit that keeps the count leaves the user's place alone, and a typed query keeps the results
  // it found.
  if (count == saveCount_) return;
  saveCount_ = count;
  if (mode_ == CommandMode::search && query_.isEmpty()) showRecentResults();
}

QVariantList CommandBarViewModel::sectionRows() const {
  QVariantList rows;
  for (const ResultSection& section : resultSections(results_)) {
    QVariantList items;
    // The flat index goes into the row, not the place within the section, since the selection
    // counts through all sections.
    for (int index : section.items) items.push_back(resultRow(results_[static_cast<size_t>(index)], index));
    rows.push_back(QVariantMap{{QStringLiteral("id"), section.id},
                               {QStringLiteral("kind"), resultKindRaw(section.kind)},
                               {QStringLiteral("title"), resultKindTitle(section.kind)},
                               {QStringLiteral("count"), static_cast<int>(section.items.size())},
                               {QStringLiteral("items"), items}});
  }
  return rows;
}

// Built from the saves directly and not from results_, so these rows are there even when
// listContent() answers "recent" while a query is typed.
QVariantList CommandBarViewModel::recentRows() const {
  QVariantList rows;
  if (!services_) return rows;
  const auto recent = recentResults(services_->saves().bookmarks());
  for (size_t i = 0; i < recent.size(); ++i) rows.push_back(resultRow(recent[i], static_cast<int>(i)));
  return rows;
}

// Names which of the view's states applies: empty, unavailable, loading, recent, results or
// prompt. Saves already at hand win over a running load, so a refresh does not hide them when the
// query is empty.
QString CommandBarViewModel::listContent() const {
  if (!services_) return QStringLiteral("empty");
  const bool hasSaves = !services_->saves().bookmarks().empty();
  const bool loading = services_->saves().isLoading() || services_->notes().isLoading();
  // Nothing to show because the saves did not load is said so, not offered as an empty workspace.
  const QString nothingShown =
      services_->saves().loadFailure().isEmpty() ? QStringLiteral("empty") : QStringLiteral("unavailable");
  if (mode_ == CommandMode::search && query_.isEmpty()) {
    if (loading && !hasSaves) return QStringLiteral("loading");
    return hasSaves ? QStringLiteral("recent") : nothingShown;
  }
  // A finished search holds at least "create-note". Search mode with text and no results therefore
  // means that the search has not run yet, and the cases below fill that gap.
  if (!results_.empty()) return QStringLiteral("results");
  if (mode_ != CommandMode::search) return QStringLiteral("prompt");
  if (loading) return QStringLiteral("loading");
  return hasSaves ? QStringLiteral("recent") : nothingShown;
}

QString CommandBarViewModel::unavailableMessage() const {
  return services_ ? BookmarkList::unavailableMessage(services_->saves().loadFailure()) : QString();
}

QString CommandBarViewModel::accessibilitySummaryText() const {
  return accessibilitySummary(results_, selectedIndex_, mode_, query_);
}

void CommandBarViewModel::show(QQuickItem* focused) {
  if (!previousFocus_) previousFocus_ = focused;
  showRecentResults();
}

// Clears the text directly instead of through setQuery(), which would run a search of its own
// before the list is rebuilt below. Stopping the timer keeps a search still pending from replacing
// that list.
void CommandBarViewModel::clearQuery() {
  debounce_.stop();
  setMode(CommandMode::search);
  if (!query_.isEmpty()) {
    query_.clear();
    Q_EMIT queryChanged();
  }
  showRecentResults();
}

void CommandBarViewModel::moveSelection(int step) {
  setSelectedIndex(clampSelection(selectedIndex_, step, resultCount()));
}

// An index outside the results does no harm, as submit() checks the range before it reads a
// result.
void CommandBarViewModel::activate(int index) {
  setSelectedIndex(index);
  submit();
}

void CommandBarViewModel::openRecent(int index) {
  if (!services_) return;
  const auto& saves = services_->saves().bookmarks();
  // The same limit as recentRows(): with eight saves the indexes 0 to 4 are valid, with two only 0
  // and 1.
  if (index < 0 || index >= std::min<int>(kCommandRecentLimit, static_cast<int>(saves.size()))) return;
  const QString id = saves[static_cast<size_t>(index)].id();
  if (services_->navigation().openBookmark) services_->navigation().openBookmark(id);
  Q_EMIT closeRequested();
}

// The text of ask or save mode goes before the selection. If that text is blank, the mode's empty
// list fails the range check below, so nothing happens and the palette stays open.
void CommandBarViewModel::submit() {
  if (!services_) return;
  const HomeNavigation& nav = services_->navigation();
  // A mode's text is what follows its prefix, without the spaces typed around it (">save https://…").
  const QString argument = query_.trimmed();
  if (mode_ == CommandMode::ask && !argument.isEmpty()) {
    // The argument is a copy, so it survives even if closing the palette clears the query.
    Q_EMIT closeRequested();
    if (nav.askMivo) nav.askMivo(argument);
    return;
  }
  if (mode_ == CommandMode::save && !argument.isEmpty()) {
    Q_EMIT closeRequested();
    // The call runs up to its first wait before it returns; nothing here waits for the result,
    // which arrives as a toast.
    auto task = saveLink(services_, argument);
    return;
  }
  if (selectedIndex_ < 0 || selectedIndex_ >= resultCount()) return;
  const CommandResult& result = results_[static_cast<size_t>(selectedIndex_)];
  if (const Bookmark* save = result.bookmark()) {
    if (nav.openBookmark) nav.openBookmark(save->id());
    Q_EMIT closeRequested();
  } else if (const Note* note = result.note()) {
    if (nav.openNote) nav.openNote(note->id());
    Q_EMIT closeRequested();
  } else {
    runAction(result.action()->id);
  }
}

// Closing comes last because the query is still needed: the coroutines take it by value before a
// listener can clear it. An id that no branch knows just closes the palette.
void CommandBarViewModel::runAction(const QString& id) {
  const HomeNavigation& nav = services_->navigation();
  if (id == QLatin1String("open-today")) {
    if (nav.openToday) nav.openToday();
  } else if (id == QLatin1String("create-note")) {
    auto task = createNote(services_, query_);
  } else if (id == QLatin1String("moc-action")) {
    auto task = generateMap(services_, query_);
  } else if (const QString screen = screenOfCommand(id); !screen.isEmpty()) {
    if (nav.openScreen) nav.openScreen(screen);
  }
  Q_EMIT closeRequested();
}

// Uses its arguments and no members. They are passed by value because a reference could outlive
// its object while the coroutine waits. The services must exist at the call, which submit() has
// checked.
QCoro::Task<void> CommandBarViewModel::createNote(QPointer<HomeServices> services, QString title) {
  const HomeNavigation& nav = services->navigation();
  // Remembered before the request, to tell later whether the user has moved to another screen.
  const QString shown = nav.shownScreen ? nav.shownScreen() : QString();
  // The palette has closed: the toast says the note is on its way until it opens or fails.
  const QString progress = QStringLiteral("Creating note\u2026");
  services->toasts().show(ToastStyle::info, progress, kCreateProgressSeconds);
  // A request the server did not answer may still have reached it: the notes send the same key
  // again once it answers, which gives the note it made, or makes it now, and say so meanwhile.
  const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  QString id;
  std::optional<QString> failure;
  try {
    id = co_await services->notes().create(title, QString(), key);
  } catch (const Cancelled&) {
    co_return;
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  // The pointer turns null if the services are destroyed during the wait, so it is tested after
  // each wait before it is used, on success and failure alike.
  if (!services) co_return;
  if (failure) {
    services->toasts().show(ToastStyle::error, QStringLiteral("Couldn't create the note: ") + *failure,
                            kToastSeconds);
    co_return;
  }
  // The new note may reach the published list a moment later.
  if (co_await services->notes().untilListed(id, std::chrono::seconds(1)) == SignalWait::ended) co_return;
  if (!services) co_return;
  ToastManager& toasts = services->toasts();
  // Fetched again after the waits; the reference taken at the start is not used past them.
  const HomeNavigation& after = services->navigation();
  // A user who went elsewhere meanwhile stays there and is told where the note is.
  if (after.shownScreen && after.shownScreen() != shown) {
    toasts.show(ToastStyle::success,
                QStringLiteral("Created the note \u201C%1\u201D in Notes.").arg(title.trimmed()),
                kToastSeconds);
    co_return;
  }
  // Dismissed only while it still shows the progress text, so a message that came up in the
  // meantime stays.
  if (toasts.message() == progress) toasts.dismiss();
  if (after.openNote) after.openNote(id);
}

// Without a generator there is nothing to run. Otherwise the outcome decides: a created map is
// opened, a stopped run ends without a message, and the rest show an error toast.
QCoro::Task<void> CommandBarViewModel::generateMap(QPointer<HomeServices> services, QString query) {
  if (!services || !services->generateMap()) co_return;
  // A copy held by the coroutine, so the generator stays alive while its own task is awaited,
  // whatever happens to the services.
  const HomeMapGenerator generate = services->generateMap();
  // The palette has closed: the model may take a while, and the toast says it is at work.
  const QString progress = QStringLiteral("Mapping\u2026");
  services->toasts().show(ToastStyle::info, progress, kMapProgressSeconds);
  const MapOfContentOutcome outcome = co_await generate(std::move(query));
  if (!services || std::holds_alternative<MapOfContentOutcome::Stopped>(outcome.value)) co_return;
  ToastManager& toasts = services->toasts();
  if (const auto* created = std::get_if<MapOfContentOutcome::Created>(&outcome.value)) {
    if (toasts.message() == progress) toasts.dismiss();
    if (services->navigation().openNote) services->navigation().openNote(created->noteId);
    co_return;
  }
  // Neither created, stopped nor failed leaves the case with nothing to map, which gets its own
  // text.
  const auto* failed = std::get_if<MapOfContentOutcome::Failed>(&outcome.value);
  toasts.show(ToastStyle::error,
              QStringLiteral("Map of Content was not created: ") +
                  (failed ? failed->message : QStringLiteral("Nothing to map yet.")),
              kToastSeconds);
}

// The link is checked before any request is made, and needs to arrive trimmed, as submit() passes
// it. Any exception from the write ends up in a toast, as no caller is left to receive it.
QCoro::Task<void> CommandBarViewModel::saveLink(QPointer<HomeServices> services, QString link) {
  if (!isSavableLink(link)) {
    services->toasts().show(ToastStyle::error, QStringLiteral("Only web links (http or https) can be saved."),
                            kToastSeconds);
    co_return;
  }
  try {
    co_await services->writes().createBookmark(link);
    // Tested in both outcomes, since the services may go away while the write runs.
    if (services)
      services->toasts().show(ToastStyle::success, QStringLiteral("Saved to Mivo"), kToastSeconds);
  } catch (...) {
    if (services)
      services->toasts().show(
          ToastStyle::error,
          QStringLiteral("Couldn't save the link: ") + localizedDescription(std::current_exception()),
          kToastSeconds);
  }
}

void CommandBarViewModel::restoreFocus() {
  QPointer<QQuickItem> previous = previousFocus_;
  // Put off to the next turn of the event loop, so that the current event is finished first. The
  // application is the context and the item is captured on its own, so this runs even if the view
  // model is gone by then.
  QTimer::singleShot(0, QCoreApplication::instance(), [previous] {
    if (!previous || !previous->window()) return;
    // If another window has the focus by now, it keeps it.
    if (previous->window() != QGuiApplication::focusWindow()) return;
    previous->forceActiveFocus();
  });
}

}  // namespace mivo
