/*
 * Turns clicks, keyboard steps and reloads into changes of the selection that the navigation
 * holds; the only state kept here is the pair of values last notified. Changes to several parts
 * are made on a copy and handed over in one call, so the shown save, the selected set, the click
 * order and the range anchor change together. Rows come from the visible model, while lookups by
 * identity go through its index of loaded saves. The signals are emitted by refresh(), not by the
 * methods that change the selection.
 */
#include "Library/LibrarySelection.hpp"

#include <algorithm>

#include "Bookmarks/BookmarkKeyIndex.hpp"
#include "Library/AssignChanged.hpp"

namespace mivo {

LibrarySelection::LibrarySelection(WindowNavigation& navigation, const VisibleSavesModel& model,
                                   LibraryActions& actions, QObject* parent)
    : QObject(parent), navigation_(navigation), model_(model), actions_(actions) {
  // Takes the navigation's present selection as the starting point, so the first later refresh()
  // reports only real changes.
  refresh();
}

void LibrarySelection::refresh() {
  if (assignChanged(notifiedShown_, selectedBookmarkId())) Q_EMIT selectedBookmarkIdChanged();
  if (assignChanged(notifiedCount_, multiSelectedCount())) Q_EMIT multiSelectedCountChanged();
}

QStringList LibrarySelection::orderedIds(const QSet<QString>& ids) const {
  // Each id by its first visible row, else its first loaded row; the rest in text order.
  std::vector<std::pair<int, QString>> visible;
  std::vector<std::pair<int, QString>> loaded;
  QStringList rest;
  for (const QString& id : ids) {
    if (const int row = model_.firstRowOf(id); row >= 0) {
      visible.emplace_back(row, id);
    } else if (const int at = firstLoadedRow(id); at >= 0) {
      loaded.emplace_back(at, id);
    } else {
      rest.push_back(id);
    }
  }
  // The pairs sort by row first, which turns the set's arbitrary order into list order.
  std::sort(visible.begin(), visible.end());
  std::sort(loaded.begin(), loaded.end());
  std::sort(rest.begin(), rest.end());
  QStringList ordered;
  ordered.reserve(ids.size());
  for (const auto& [row, id] : visible) ordered.push_back(id);
  for (const auto& [row, id] : loaded) ordered.push_back(id);
  return ordered + rest;
}

std::optional<Bookmark> LibrarySelection::selectedBookmark() const {
  const auto& shown = navigation_.selection().shown;
  const int row = shown ? firstLoadedRow(*shown) : -1;
  return row >= 0 ? std::optional<Bookmark>(model_.saveIndex().at(row)) : std::nullopt;
}

// With recency A, B, C, ids B, C, D and `mostRecent` B: A is dropped, D is appended, then B moves
// to the end, giving C, D, B.
QStringList LibrarySelection::recencyFor(QStringList recency, const QSet<QString>& ids,
                                         const QString& mostRecent) const {
  recency.removeIf([&ids](const QString& id) { return !ids.contains(id); });
  for (const QString& id : orderedIds(ids)) {
    if (!recency.contains(id)) recency.push_back(id);
  }
  // An id that was just toggled off is not in `ids` and must not come back through `mostRecent`.
  if (!mostRecent.isEmpty() && ids.contains(mostRecent)) {
    recency.removeAll(mostRecent);
    recency.push_back(mostRecent);
  }
  return recency;
}

void LibrarySelection::handleBookmarkClick(int row, int modifiers) {
  if (row < 0 || row >= model_.rowCount()) return;
  const Bookmark save = model_.saveAt(row);
  const QString id = save.id();
  const bool command = modifiers & CommandModifier;
  const bool shift = modifiers & ShiftModifier;
  // When the linked note was opened, the click ends here and the selection stays as it was.
  if (!command && !shift && actions_.openLinkedNote(save)) return;

  WindowNavigation::Selection next = navigation_.selection();
  bool ranged = false;
  // A range needs an anchor that is still visible. Without one, Shift alone selects just the
  // clicked save, and Shift with Command toggles it.
  if (shift && next.anchor && model_.rowCount() > 0) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checked in the condition above
    const int anchorRow = model_.firstRowOf(*next.anchor);
    const int clickedRow = model_.firstRowOf(id);
    if (anchorRow >= 0 && clickedRow >= 0) {
      QSet<QString> range;
      for (int r = std::min(anchorRow, clickedRow); r <= std::max(anchorRow, clickedRow); ++r) {
        range.insert(model_.idAt(r));
      }
      // Command adds the range to the selection; Shift alone replaces it. The anchor stays put
      // either way: with the anchor at row 2, a Shift click on row 5 selects 2 to 5, and a next
      // one on row 0 selects 0 to 2.
      if (command) range.unite(next.selected);
      next.recency = recencyFor(next.recency, range, id);
      next.selected = range;
      ranged = true;
    }
  }
  if (!ranged) {
    if (command) {
      QSet<QString> toggled = next.selected;
      // remove() returns false when the id was not selected, which is the case where it has to be
      // added.
      if (!toggled.remove(id)) toggled.insert(id);
      next.recency = recencyFor(next.recency, toggled, id);
      next.selected = toggled;
    } else {
      next.recency = {id};
      next.selected = {id};
    }
    // The anchor moves to the clicked row even when the click deselected it, so the next range
    // starts there.
    next.anchor = id;
  }

  // Deselecting the clicked save shows the latest one still selected: after clicks on A, B and C,
  // a Command click on C leaves recency A, B and shows B.
  if (next.selected.contains(id)) {
    next.shown = id;
  } else if (!next.recency.isEmpty()) {
    const auto recent = loadedBookmark(next.recency.back());
    next.shown = recent ? std::optional<QString>(recent->id()) : std::nullopt;
  } else {
    next.shown.reset();
  }
  // Read before `next` is moved from.
  const bool shows = next.shown.has_value();
  navigation_.setSelection(std::move(next));
  if (!command && !shift && shows) navigation_.requestInspector();
}

void LibrarySelection::clearMultiSelection() {
  WindowNavigation::Selection next = navigation_.selection();
  next.selected.clear();
  next.recency.clear();
  // The save shown stays shown and becomes the anchor, so a following Shift click ranges from it.
  next.anchor = next.shown;
  navigation_.setSelection(std::move(next));
}

void LibrarySelection::moveBookmarkSelection(int step) {
  const int count = model_.rowCount();
  if (count == 0) return;
  const auto& shown = navigation_.selection().shown;
  const int current = shown ? model_.firstRowOf(*shown) : -1;
  // Steps stop at the ends of the list. When no shown save is visible, a positive step starts at
  // the first row and any other at the last.
  const int target = current >= 0 ? std::clamp(current + step, 0, count - 1) : (step <= 0 ? count - 1 : 0);
  selectRow(target);
}

void LibrarySelection::selectEdge(bool last) {
  const int count = model_.rowCount();
  if (count > 0) selectRow(last ? count - 1 : 0);
}

void LibrarySelection::selectRow(int row) {
  const QString id = model_.saveAt(row).id();
  // The one id becomes the save shown, the whole multi-selection, its click order and the anchor.
  navigation_.setSelection({id, {id}, {id}, id});
}

int LibrarySelection::shownRow() const {
  const auto& shown = navigation_.selection().shown;
  return shown ? model_.firstRowOf(*shown) : -1;
}

bool LibrarySelection::collapseMultiSelection() {
  const WindowNavigation::Selection& current = navigation_.selection();
  if (current.selected.size() < 2) return false;
  // Copied because `current` refers to the navigation's own selection, which the calls below
  // change.
  const auto shown = current.shown;
  if (shown)
    navigation_.setSelection({shown, {*shown}, {*shown}, shown});
  else
    navigation_.clearSelection();
  return true;
}

std::optional<Bookmark> LibrarySelection::loadedBookmark(const QString& id) const {
  const SaveIndex& loaded = model_.saveIndex();
  // A direct id match takes precedence; the slower scan over all loaded saves runs only when there
  // is none.
  if (const int row = loaded.firstRowOf(id); row >= 0) return loaded.at(row);
  // Another identity of a save (its server or message id).
  for (int row = 0; row < loaded.size(); ++row) {
    const Bookmark& save = loaded.at(row);
    if (save.isKnownBy(id)) return save;
  }
  return std::nullopt;
}

int LibrarySelection::firstLoadedRow(const QString& id) const { return model_.saveIndex().firstRowOf(id); }

void LibrarySelection::showBookmark(const QString& id) {
  if (firstLoadedRow(id) >= 0) navigation_.setShown(id);
}

void LibrarySelection::carryOver(const SaveSnapshot& previous, const SaveSnapshot& saves) {
  WindowNavigation::Selection next = navigation_.selection();
  if (!next.shown && next.selected.isEmpty() && next.recency.isEmpty() && !next.anchor) return;
  const BookmarkRows none;
  const BookmarkRows& now = saves ? *saves : none;
  const BookmarkKeyIndex byKey(now);
  // Built only once an id is missing from the new list, so a reload that keeps every selected save
  // skips this second index.
  std::optional<BookmarkKeyIndex> before;
  // The id of the save in the new list; none when the save left the list (deleted). A save the
  // list never held (one opened by fetching it) keeps its id, and so does every save when the
  // list was emptied (a reset, not a delete).
  const bool emptied = !saves || saves->empty();
  const auto carried = [&](const QString& id) -> std::optional<QString> {
    // Returns the id the found row has now, which may differ from the id that was looked up.
    if (const auto found = byKey.find(now, id)) return now[*found].id();
    if (emptied) return id;
    if (!previous) return id;
    if (!before) before.emplace(*previous);
    if (before->find(*previous, id)) return std::nullopt;
    return id;
  };
  if (next.shown) next.shown = carried(*next.shown);
  // Collected in a new set, so two old ids that lead to the same save become one entry.
  QSet<QString> multi;
  for (const QString& id : std::as_const(next.selected)) {
    if (const auto kept = carried(id)) multi.insert(*kept);
  }
  next.selected = multi;
  QStringList recency;
  for (const QString& id : std::as_const(next.recency)) {
    if (const auto kept = carried(id)) recency.push_back(*kept);
  }
  next.recency = recency;
  if (next.anchor) next.anchor = carried(*next.anchor);
  navigation_.setSelection(std::move(next));
}

}  // namespace mivo
