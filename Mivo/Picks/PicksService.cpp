/*
 * Mirrors the bookmark service's picks into the list model and keeps the load state and the
 * selection beside it. Each published change refills the model and then shows the selected pick
 * again. A load changes only the flags and the error text here; the rows come through
 * picksDidChange.
 */
#include "Picks/PicksService.hpp"

#include <QPointer>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkPicks.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Picks/PickTexts.hpp"

namespace mivo {

PicksService::PicksService(Saves saves, std::function<bool()> selfHosted, QObject* parent)
    : QObject(parent),
      saves_(saves),
      selfHosted_(std::move(selfHosted)),
      detail_([&writes = saves.writes](QString id) { return writes.refreshBookmarkDetail(std::move(id)); }) {
  connect(&saves_.picks, &BookmarkPicks::picksChanged, this, &PicksService::picksDidChange);
  model_.setPicks(saves_.picks.picks());
}

QString PicksService::countText() const { return picks::countLine(count()); }

QString PicksService::staleText() const {
  if (loadError_.isEmpty() || count() == 0) return {};
  return QStringLiteral("Showing saved picks. ") + loadError_;
}

// Listed picks win over both loading and failure, so a reload never takes the list off the page.
QString PicksService::form() const {
  if (count() > 0) return QStringLiteral("list");
  if (loading_) return QStringLiteral("loading");
  if (!loadError_.isEmpty()) return QStringLiteral("unavailable");
  return QStringLiteral("empty");
}

QStringList PicksService::suggestedEmojis() const { return picks::suggestedEmojis(); }
QString PicksService::defaultEmoji() const { return picks::defaultEmoji(); }
int PicksService::emojiIndex(const QString& emoji) const {
  return static_cast<int>(picks::suggestedEmojis().indexOf(emoji));
}

void PicksService::appear() {
  if (count() == 0) {
    load();
    return;
  }
  selectFirstIfNone();
}

// Dropping the task does not cancel it: a QCoro task starts at once and runs on without its
// handle.
void PicksService::load() { auto task = loadTask(); }

QCoro::Task<void> PicksService::loadTask() {
  if (loading_) co_return;
  loading_ = true;
  loadError_.clear();
  emit loadingChanged();
  emit formChanged();
  // The service may be destroyed while the fetch is awaited, so no member is touched after it
  // until this pointer is checked.
  QPointer<PicksService> self(this);
  bool failed = false;
  try {
    co_await saves_.picks.fetchPicks();
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) loadError_ = QString::fromLatin1(kLoadError);
  loading_ = false;
  emit loadingChanged();
  // Sent even when form() is still "list", because staleText is announced by this signal too.
  emit formChanged();
  selectFirstIfNone();
}

void PicksService::select(const QString& id) {
  if (id == selectedId_) return;
  selectedId_ = id;
  emit selectionChanged();
  showSelected();
}

void PicksService::picksDidChange() {
  // Taken before the model changes, as form() depends on its count.
  const QString before = form();
  model_.setPicks(saves_.picks.picks());
  emit picksChanged();
  if (form() != before) emit formChanged();
  showSelected();
}

// The detail gets a copy of the pick. The selected id goes along even when no pick has it, so the
// selection outlasts a pick that left the list.
void PicksService::showSelected() {
  const VornPick* pick = selectedId_.isEmpty() ? nullptr : model_.pick(selectedId_);
  detail_.show(pick ? std::optional<VornPick>(*pick) : std::nullopt, selectedId_, saves_.list.bookmarks());
}

void PicksService::selectFirstIfNone() {
  if (selectedId_.isEmpty() && count() > 0) select(model_.ids().front());
}

}  // namespace mivo
