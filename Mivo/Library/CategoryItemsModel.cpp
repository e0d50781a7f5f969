/*
 * Keeps the resources loaded for one category and shapes them into rows, details and links for the
 * view. Rows are worked out anew at each read from the items, the search text and the current
 * saves, so a change to one of these only has to announce rowsChanged. Row numbers passed in by
 * the view count in the filtered list, not in the loaded one. Loading is asynchronous and must be
 * asked for: setting a type or count does not start it, and a result that arrives for an earlier
 * type is dropped.
 */
#include "Library/CategoryItemsModel.hpp"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkProjections.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/CountText.hpp"
#include "Library/LibraryOrderings.hpp"
#include "Library/LibraryText.hpp"
#include "Library/ResourceItemForms.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/ResourceTypePresentation.hpp"
#include "Library/SearchLinks.hpp"

namespace mivo {

CategoryItemsModel::CategoryItemsModel(QObject* parent) : QObject(parent) {}

// The old list is disconnected first, so its changes no longer refresh this model. The early
// return also prevents a second connection to the same list.
void CategoryItemsModel::setService(ResourceLibraryServices* service) {
  if (service == service_) return;
  if (service_) disconnect(&service_->saves(), nullptr, this, nullptr);
  service_ = service;
  if (service_)
    connect(&service_->saves(), &BookmarkList::bookmarksChanged, this, &CategoryItemsModel::rowsChanged);
  Q_EMIT serviceChanged();
  Q_EMIT rowsChanged();
}

void CategoryItemsModel::setCategoryType(const QString& type) {
  if (type == type_) return;
  type_ = type;
  Q_EMIT categoryChanged();
  Q_EMIT rowsChanged();
}

// The count only sets the limit of the next load; the rows already shown do not depend on it.
void CategoryItemsModel::setCategoryCount(int count) {
  if (count == count_) return;
  count_ = count;
  Q_EMIT categoryCountChanged();
}

void CategoryItemsModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  Q_EMIT rowsChanged();
}

bool CategoryItemsModel::isMusic() const { return isMusicResourceType(type_); }
bool CategoryItemsModel::tallArtwork() const { return isTallArtworkType(type_); }
QString CategoryItemsModel::emoji() const { return resourceTypeEmoji(type_); }
QString CategoryItemsModel::symbol() const { return resourceTypeSymbolName(type_); }

// The order of these labels is the numbering that openMusicService expects for its serviceIndex,
// so both must filter the services in the same way.
QStringList CategoryItemsModel::musicServices() const {
  QStringList labels;
  for (const MusicService service : allMusicServices())
    if (musicServiceAvailable(service)) labels << musicServiceLabel(service);
  return labels;
}

std::vector<ResourceItem> CategoryItemsModel::filteredItems() const {
  // Without trimming, spaces at the ends take part in the match, and a search of spaces alone is
  // not treated as empty.
  const QString query = trimsSearch_ ? searchText_.trimmed() : searchText_;
  if (query.isEmpty()) return items_;
  std::vector<ResourceItem> kept;
  for (const ResourceItem& item : items_)
    if (searchContains(item.name, query) || (item.subtitle && searchContains(*item.subtitle, query)))
      kept.push_back(item);
  return kept;
}

// Gathers the IDs of all loaded items, whatever the search text, and walks the saves once. The
// result therefore follows the order of the saves and holds each one once, even when several items
// link to it.
std::vector<Bookmark> CategoryItemsModel::linkedSaves() const {
  if (!service_) return {};
  QSet<QString> ids;
  for (const ResourceItem& item : items_)
    for (const QString& id : item.bookmarkIds) ids.insert(id);
  std::vector<Bookmark> linked;
  for (const Bookmark& save : service_->saves().bookmarks())
    if (ids.contains(save.id()) || ids.contains(save.docId.value_or(QString()))) linked.push_back(save);
  return linked;
}

// Looks only at the first linked ID, unlike sourceBookmark, which accepts each of them. The ID may
// be a document ID, but the save's own ID is returned.
std::optional<QString> CategoryItemsModel::linkedSaveID(const ResourceItem& item) const {
  if (!service_ || item.bookmarkIds.isEmpty()) return std::nullopt;
  const QString& first = item.bookmarkIds.front();
  for (const Bookmark& save : service_->saves().bookmarks())
    if (save.id() == first || (save.docId && *save.docId == first)) return save.id();
  return std::nullopt;
}

std::optional<Bookmark> CategoryItemsModel::sourceBookmark(const ResourceItem& item) const {
  if (!service_) return std::nullopt;
  return sourceBookmark(item, service_->saves().bookmarks());
}

// Tries IDs first, over all saves, and turns to the title only when no ID matches. With several
// matching IDs the first save in list order wins, not the first ID of the item.
std::optional<Bookmark> CategoryItemsModel::sourceBookmark(const ResourceItem& item,
                                                           const BookmarkRows& saves) {
  QSet<QString> ids(item.bookmarkIds.begin(), item.bookmarkIds.end());
  if (item.sourceBookmarkId) ids.insert(*item.sourceBookmarkId);
  for (const Bookmark& save : saves)
    if (ids.contains(save.id()) || ids.contains(save.docId.value_or(QString()))) return save;
  // The title decides only when exactly one loaded save carries it.
  const QString title = item.sourceBookmarkTitle.value_or(item.name);
  const QCollator collator = caseInsensitiveCollator();
  std::optional<Bookmark> match;
  for (const Bookmark& save : saves) {
    if (collator.compare(save.displayTitle(), title) != 0) continue;
    // A second save with this title makes the choice unclear: with two saves called "Pasta" the
    // answer is none rather than a guess.
    if (match) return std::nullopt;
    match = save;
  }
  return match;
}

QVariantList CategoryItemsModel::rows() const {
  QVariantList rows;
  int position = 0;
  for (const ResourceItem& item : filteredItems()) {
    QString second;
    if (item.subtitle && !item.subtitle->isEmpty()) {
      second = *item.subtitle;
    } else if (item.mentionCount >= 2) {
      // Shown only when there is no subtitle, and from two mentions on: a count of 3 gives
      // "mentioned 3×", a count of 1 leaves the line empty.
      second = QStringLiteral("mentioned %1\u00D7").arg(countText(item.mentionCount));
    }
    const qsizetype links = item.bookmarkIds.size();
    // "number" counts from 1 for display, while resourceAt, openRow and the other calls take rows
    // from 0.
    rows.push_back(QVariantMap{
        {QStringLiteral("number"), position + 1},
        {QStringLiteral("name"), item.name},
        {QStringLiteral("detail"), second},
        {QStringLiteral("subtitle"), item.subtitle.value_or(QString())},
        {QStringLiteral("mentionCount"), item.mentionCount},
        {QStringLiteral("linked"), links == 0
                                       ? QStringLiteral("\u2014")
                                       : countedText(links, QStringLiteral("save"), QStringLiteral("saves"))},
        {QStringLiteral("linkedBookmarkId"), linkedSaveID(item).value_or(QString())},
        {QStringLiteral("imageUrl"), item.imageUrl ? item.imageUrl->toString() : QString()},
    });
    ++position;
  }
  return rows;
}

QVariantList CategoryItemsModel::linkedBookmarks() const {
  QVariantList rows;
  for (const Bookmark& save : linkedSaves())
    rows.push_back(QVariantMap{{QStringLiteral("id"), save.id()},
                               {QStringLiteral("title"), save.displayTitle()},
                               {QStringLiteral("source"), save.sourceName()}});
  return rows;
}

QVariantMap CategoryItemsModel::resourceDetail(const QVariantMap& resource) const {
  const std::optional<ResourceItem> item = resourceItemFromVariant(resource);
  // A map that cannot be read as a resource still gives all the keys, with empty values, so the
  // view finds the same fields in both cases.
  if (!item)
    return {{QStringLiteral("sourceBookmarkId"), QString()}, {QStringLiteral("name"), QString()},
            {QStringLiteral("subtitle"), QString()},         {QStringLiteral("hasSubtitle"), false},
            {QStringLiteral("linked"), QString()},           {QStringLiteral("added"), QString()},
            {QStringLiteral("ingredients"), QStringList()},  {QStringLiteral("instructions"), QStringList()},
            {QStringLiteral("sourceURL"), QString()}};
  const std::optional<Bookmark> source = sourceBookmark(*item);
  const qsizetype links = item->bookmarkIds.size();
  // createdAt is in seconds, with a fraction, and Qt takes milliseconds: 1.5 becomes 1500. The day
  // shown is the one in local time.
  const QString added =
      item->createdAt
          ? QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(*item->createdAt * 1000)).date(),
                               QLocale::ShortFormat)
          : QStringLiteral("\u2014");
  // "hasSubtitle" keeps a missing subtitle apart from an empty one, which look the same in
  // "subtitle". "linked" is a bare number here, without the word that rows() adds.
  return {{QStringLiteral("sourceBookmarkId"), source ? source->id() : QString()},
          {QStringLiteral("name"), item->name},
          {QStringLiteral("subtitle"), item->subtitle.value_or(QString())},
          {QStringLiteral("hasSubtitle"), item->subtitle.has_value()},
          {QStringLiteral("linked"), links == 0 ? QStringLiteral("\u2014") : countText(links)},
          {QStringLiteral("added"), added},
          {QStringLiteral("ingredients"), item->ingredients.value_or(QStringList())},
          {QStringLiteral("instructions"), item->instructions.value_or(QStringList())},
          {QStringLiteral("sourceURL"), resourceSourceURL(*item).toString()}};
}

void CategoryItemsModel::openSource(const QVariantMap& resource) {
  if (const auto item = resourceItemFromVariant(resource); item && service_)
    service_->openWebURL(resourceSourceURL(*item));
}

QString CategoryItemsModel::bookmarkTitle(const QString& id) const {
  if (!service_) return {};
  for (const Bookmark& save : service_->saves().bookmarks())
    if (save.id() == id) return save.displayTitle();
  return {};
}

// Filters again with the current search text, so the index must come from rows read since the last
// rowsChanged.
QVariantMap CategoryItemsModel::resourceAt(int row) const {
  const std::vector<ResourceItem> shown = filteredItems();
  if (row < 0 || row >= static_cast<int>(shown.size())) return {};
  return resourceItemVariant(shown[static_cast<size_t>(row)]);
}

// Returns the ID of a linked save for the caller to show, and opens nothing itself in that case.
// Otherwise it starts a web or music search and returns an empty text, which also stands for a row
// out of range or no service.
QString CategoryItemsModel::openRow(int row) {
  const std::vector<ResourceItem> shown = filteredItems();
  if (row < 0 || row >= static_cast<int>(shown.size()) || !service_) return {};
  const ResourceItem& item = shown[static_cast<size_t>(row)];
  if (const auto linked = linkedSaveID(item)) return *linked;
  // Apple Music's links have no handler here: music types search YouTube Music instead.
  if (isMusic()) {
    if (const auto url = musicSearchURL(item, MusicService::youtubeMusic)) service_->openWebURL(*url);
  } else {
    service_->openWebURL(webSearchURL(item));
  }
  return {};
}

void CategoryItemsModel::openMusicService(int row, int serviceIndex) {
  const std::vector<ResourceItem> shown = filteredItems();
  if (row < 0 || row >= static_cast<int>(shown.size()) || !service_) return;
  // Rebuilt in the order of musicServices(), so index 1 means the second label shown there, not
  // the second of all services.
  std::vector<MusicService> available;
  for (const MusicService service : allMusicServices())
    if (musicServiceAvailable(service)) available.push_back(service);
  if (serviceIndex < 0 || serviceIndex >= static_cast<int>(available.size())) return;
  if (const auto url =
          musicSearchURL(shown[static_cast<size_t>(row)], available[static_cast<size_t>(serviceIndex)]))
    service_->openWebURL(*url);
}

void CategoryItemsModel::searchWeb(int row) {
  const std::vector<ResourceItem> shown = filteredItems();
  if (row < 0 || row >= static_cast<int>(shown.size()) || !service_) return;
  service_->openWebURL(webSearchURL(shown[static_cast<size_t>(row)]));
}

void CategoryItemsModel::reset() {
  items_.clear();
  loadError_.reset();
  searchText_.clear();
  // The signals come after all three fields are cleared, so a listener that reads the model at the
  // first one already sees the empty state.
  Q_EMIT searchTextChanged();
  Q_EMIT stateChanged();
  Q_EMIT rowsChanged();
}

// Dropping the task does not stop it: a QCoro task starts at once and runs on without its handle.
// That is why loadTask has to check for itself that the model still exists.
void CategoryItemsModel::load() { auto task = loadTask(); }

QCoro::Task<void> CategoryItemsModel::loadTask() {
  if (!service_ || type_.isEmpty()) co_return;
  // A load for the type shown runs already; one for an older type is dropped when it ends.
  if (isLoading_ && loadingType_ == type_) co_return;
  // A copy, because type_ can change while the fetch is suspended; the checks below compare the
  // two.
  const QString type = type_;
  isLoading_ = true;
  loadingType_ = type;
  loadError_.reset();
  Q_EMIT stateChanged();
  const QPointer<CategoryItemsModel> alive = this;
  std::optional<std::vector<ResourceItem>> loaded;
  // Failure is kept instead of handled in the catch, so success and failure pass through the same
  // checks for a deleted model or an outdated load.
  std::optional<QString> failure;
  try {
    loaded = co_await service_->projections().fetchResources(type, std::nullopt, categoryLoadLimit(count_));
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  // Must come before the first use of a member, since the model may have been destroyed during the
  // wait.
  if (!alive) co_return;
  // For example, a load of "book" is running when the type becomes "movie" and a second load
  // starts. When "book" ends, loadingType_ is "movie", or empty if that load is already done, so
  // nothing is touched.
  if (loadingType_ != type) co_return;  // a newer load owns the state
  isLoading_ = false;
  loadingType_.reset();
  if (type != type_) {
    // Announced before the new load because that one returns at once when the type is now empty,
    // and the end of loading would then go unnoticed.
    Q_EMIT stateChanged();
    load();  // the type changed while this ran: its result is dropped and the new type loads
    co_return;
  }
  if (loaded) {
    items_ = std::move(*loaded);
  } else {
    // The items stay as they were, so a failed load adds an error without emptying the rows.
    loadError_ = failure;
  }
  Q_EMIT stateChanged();
  Q_EMIT rowsChanged();
}

}  // namespace mivo
