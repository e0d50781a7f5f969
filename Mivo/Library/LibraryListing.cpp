/*
 * Derives the library's texts, counts and first cards from the sidebar place, the visible-saves
 * model, the query and the save source, and compares each with the value last notified. refresh()
 * covers all of it and has to be called once the place or the model changed, since neither is
 * listened to here. refreshLoadState() is its last step and also runs by itself on signals of the
 * source and the query. The gallery strip and the empty-state getters answer from stored values,
 * the other getters compute afresh.
 */
#include "Library/LibraryListing.hpp"

#include <QVariantMap>
#include <algorithm>

#include "Bookmarks/BookmarkList.hpp"
#include "Data/CountText.hpp"
#include "Data/ScreenTable.hpp"
#include "Library/AssignChanged.hpp"

namespace mivo {
namespace {

// Lower-cases everything first, then raises the first character after each whitespace. Other
// characters don't start a word: "hacker-NEWS daily" becomes "Hacker-news Daily".
QString titleCased(const QString& text) {
  QString result = text.toLower();
  bool startOfWord = true;
  for (QChar& c : result) {
    if (c.isSpace()) {
      startOfWord = true;
    } else if (startOfWord) {
      c = c.toUpper();
      startOfWord = false;
    }
  }
  return result;
}

// Narrower than QString::trimmed(): line breaks at the ends stay. Text made of blanks alone gives
// an empty string, as start then meets end.
QString trimmedOfSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

LibraryListing::LibraryListing(const LibrarySaveSource& source, const LibraryActions& actions,
                               const WindowNavigation& navigation, const VisibleSavesModel& model,
                               const LibraryQuery& query, QObject* parent)
    : QObject(parent),
      source_(source),
      actions_(actions),
      navigation_(navigation),
      model_(model),
      query_(query) {
  connect(&source_, &LibrarySaveSource::isLoadingChanged, this, &LibraryListing::refreshLoadState);
  connect(&source_, &LibrarySaveSource::statusNoteChanged, this, &LibraryListing::refreshLoadState);
  connect(&source_, &LibrarySaveSource::bookmarksChanged, this, &LibraryListing::refreshLoadState);
  // The empty state words itself differently when a search or filter is active, so it has to
  // follow this too.
  connect(&query_, &LibraryQuery::hasActiveSearchOrFiltersChanged, this, &LibraryListing::refreshLoadState);
  refresh();
}

// Empty when no place is selected, while libraryTitle() then says "All".
QString LibraryListing::sidebarCase() const {
  const auto& sidebar = navigation_.sidebarItem();
  return sidebar ? SidebarItem::kindName(sidebar->kind) : QString();
}

QString LibraryListing::libraryTitle() const {
  using Kind = SidebarItem::Kind;
  const auto& sidebar = navigation_.sidebarItem();
  if (!sidebar) return QStringLiteral("All");
  const QString& payload = sidebar->payload;
  // Kinds without a payload have a fixed title, so the switch below deals with those whose title
  // depends on the payload.
  if (!SidebarItem::carriesPayload(sidebar->kind)) return fixedSidebarTitle(sidebar->kind);
  switch (sidebar->kind) {
    case Kind::note:
      return actions_.noteTitle(payload).value_or(QStringLiteral("Note"));
    case Kind::canvas: {
      // An unknown canvas reads "Canvas"; a known one whose title is blank reads "Untitled
      // Canvas".
      const auto title = actions_.canvasTitle(payload);
      if (!title) return QStringLiteral("Canvas");
      const QString trimmed = trimmedOfSpacesAndTabs(*title);
      return trimmed.isEmpty() ? QStringLiteral("Untitled Canvas") : trimmed;
    }
    case Kind::tag:
      return QStringLiteral("#") + payload;
    case Kind::category:
      return payload;
    case Kind::platform: {
      // The known names are matched ignoring case and spelled out, because titleCased() would turn
      // "youtube" into "Youtube". Any other payload goes through it.
      const QString key = payload.toLower();
      if (key == QLatin1String("youtube")) return QStringLiteral("YouTube");
      if (key == QLatin1String("instagram")) return QStringLiteral("Instagram");
      if (key == QLatin1String("reddit")) return QStringLiteral("Reddit");
      if (key == QLatin1String("link")) return QStringLiteral("Links");
      return titleCased(payload);
    }
    case Kind::smartCollection:
      // An id that isn't among the source's collections falls through to the general title.
      for (const auto& collection : source_.smartCollections()) {
        if (collection.id == payload) return collection.name;
      }
      return QStringLiteral("Collection");
    case Kind::customCollection:
      return QStringLiteral("Collection");  // its own page names it
    default:
      return {};
  }
}

bool LibraryListing::showsWholeLibrary() const {
  // The places the list narrows to (see visibleSaveRows); every other place lists all saves.
  const auto& sidebar = navigation_.sidebarItem();
  using Kind = SidebarItem::Kind;
  const bool narrowed = sidebar && (sidebar->kind == Kind::category || sidebar->kind == Kind::platform ||
                                    sidebar->kind == Kind::smartCollection);
  // A search of nothing but spaces doesn't count as one. The last test also requires that the list
  // shows as many rows as the model indexes saves.
  return !narrowed && query_.filterCount() == 0 && query_.searchText().trimmed().isEmpty() &&
         visibleCount() == model_.saveIndex().size();
}

QString LibraryListing::savedCountText() const {
  // With 200 rows shown and a library size of 1000, the whole library reads as 1000, but a list
  // narrowed to 30 reads as 30. The maximum keeps the line from falling below the rows on screen
  // when the source reports a smaller size.
  const qsizetype count =
      showsWholeLibrary() ? std::max<qsizetype>(visibleCount(), source_.librarySize()) : visibleCount();
  return countedText(count, QStringLiteral("saved item"), QStringLiteral("saved items"));
}

LibraryListing::EmptyReason LibraryListing::emptyReason() const {
  // Both conditions are needed: a failure while saves are loaded leaves the reason to the search
  // and filters.
  if (source_.bookmarks()->empty() && !source_.loadFailure().isEmpty()) return EmptyReason::loadFailed;
  return query_.hasActiveSearchOrFilters() ? EmptyReason::filtered : EmptyReason::nothingSaved;
}

QString LibraryListing::emptyTitleNow() const {
  // No default label, so compilers that check enum switches can point out a reason added later.
  // The message and the symbol follow the same pattern.
  switch (emptyReason()) {
    case EmptyReason::loadFailed:
      return BookmarkList::unavailableTitle();
    case EmptyReason::filtered:
      return QStringLiteral("No matching saves");
    case EmptyReason::nothingSaved:
      break;
  }
  return QStringLiteral("No saves yet");
}

QString LibraryListing::emptyMessageNow() const {
  switch (emptyReason()) {
    case EmptyReason::loadFailed:
      return BookmarkList::unavailableMessage(source_.loadFailure());
    case EmptyReason::filtered:
      return QStringLiteral("Try a different search or clear the active filters.");
    case EmptyReason::nothingSaved:
      break;
  }
  return QStringLiteral("Saved links and media will appear here.");
}

QString LibraryListing::emptySymbolNow() const {
  switch (emptyReason()) {
    case EmptyReason::loadFailed:
      return QStringLiteral("exclamationmark.triangle");
    case EmptyReason::filtered:
      return QStringLiteral("line.3.horizontal.decrease.circle");
    case EmptyReason::nothingSaved:
      break;
  }
  return QStringLiteral("tray");
}

QVariantList LibraryListing::stripCards() const {
  QVariantList cards;
  // 3 visible saves give 3 cards, 40 give 8.
  const int count = std::min(kGalleryStripLimit, model_.rowCount());
  const QHash<int, QByteArray> roles = model_.roleNames();
  for (int row = 0; row < count; ++row) {
    QVariantMap card{{QStringLiteral("row"), row}};
    const QModelIndex index = model_.index(row);
    // Keys come from the model's role names, so a role added to the model reaches the cards
    // without a change here. A role called "row" would replace the row number.
    for (auto role = roles.cbegin(); role != roles.cend(); ++role) {
      card.insert(QString::fromLatin1(role.value()), model_.data(index, role.key()));
    }
    cards.push_back(card);
  }
  return cards;
}

void LibraryListing::refresh() {
  if (assignChanged(notified_.sidebarCase, sidebarCase())) Q_EMIT sidebarCaseChanged();
  if (assignChanged(notified_.libraryTitle, libraryTitle())) Q_EMIT libraryTitleChanged();
  // Kept in a variable because the count and its text share one signal, which should fire once
  // when both change.
  const bool counted = assignChanged(notified_.visibleCount, visibleCount());
  // The text is compared first: with `counted` in front, `||` would skip the call and leave the
  // old text stored. The text can change alone, as when the library size grows from 1000 to 1001
  // over the same rows.
  if (assignChanged(notified_.savedCountText, savedCountText()) || counted) Q_EMIT visibleCountChanged();
  if (assignChanged(galleryStrip_, stripCards())) Q_EMIT galleryStripChanged();
  refreshLoadState();
}

void LibraryListing::refreshLoadState() {
  if (assignChanged(notified_.isLoading, isLoading())) Q_EMIT isLoadingChanged();
  if (assignChanged(notified_.hasLoaded, hasLoaded())) Q_EMIT hasLoadedChanged();
  if (assignChanged(notified_.statusNote, statusNote())) Q_EMIT statusNoteChanged();
  // Read only while no save shows: a search typed over a full list changes nothing shown.
  if (visibleCount() > 0) return;
  // Stored before the message is compared, so that both are updated whichever of them changed.
  const bool titled = assignChanged(notified_.emptyTitle, emptyTitleNow());
  if (assignChanged(notified_.emptyMessage, emptyMessageNow()) || titled) {
    // Symbol and reason are set before the signal, so a handler reads four values that belong
    // together.
    notified_.emptySymbol = emptySymbolNow();
    notified_.emptyReason = emptyReason();
    Q_EMIT emptyStateChanged();
  }
}

}  // namespace mivo
