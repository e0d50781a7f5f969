/*
 * Loads one owner's library, keeps it as sorted categories plus items by type, and works out the
 * page's chips, rows, footer and folder title from these on each read. ownerChanged() and
 * refresh() start loadLibrary(), which stores its results through applySnapshot() and ends a full
 * load in finishLoading(). Recipe saves come by a second path: a bookmark change starts a timer,
 * and mergeRecipeBookmarks() folds the recipes into the same two containers. Since QML reads
 * derived values, code that changes those containers must emit both stateChanged and viewChanged.
 */
#include "Library/LibraryPageModel.hpp"

#include <QLocale>
#include <QPointer>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/CountText.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "Library/ResourceItemForms.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/ResourceTypePresentation.hpp"

namespace mivo {

namespace {

LibraryResourcesByType toResourcesByType(const V2ResourcesByType& items) {
  LibraryResourcesByType out;
  for (auto it = items.cbegin(); it != items.cend(); ++it) out.insert(it.key(), fromLibraryItems(it.value()));
  return out;
}

}  // namespace

// A load waiting for its artwork ends here, showing nothing.
LibraryPageModel::~LibraryPageModel() { endWaitsOf(*this); }

LibraryPageModel::LibraryPageModel(QObject* parent) : QObject(parent) {
  // Each bookmark change restarts the timer, so a burst ends in one merge: changes at 0, 300 and
  // 600 ms merge at 1300 ms.
  recipeDebounce_.setSingleShot(true);
  recipeDebounce_.setInterval(700);
  connect(&recipeDebounce_, &QTimer::timeout, this, &LibraryPageModel::mergeRecipeBookmarks);
}

void LibraryPageModel::setService(ResourceLibraryServices* service) {
  if (service == service_) return;
  if (service_) {
    disconnect(service_, nullptr, this, nullptr);
    disconnect(&service_->saves(), nullptr, this, nullptr);
  }
  service_ = service;
  if (service_) {
    connect(service_, &ResourceLibraryServices::ownerChanged, this, &LibraryPageModel::ownerChanged);
    // QTimer::start is overloaded; qOverload<>() picks the form without arguments, which uses the
    // interval set in the constructor.
    connect(&service_->saves(), &BookmarkList::bookmarksChanged, &recipeDebounce_,
            qOverload<>(&QTimer::start));
  }
  Q_EMIT serviceChanged();
  // Called directly because a newly set service need not signal its current owner. A null service
  // has no owner, so this empties the page.
  ownerChanged();
}

void LibraryPageModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT viewChanged();
}

void LibraryPageModel::selectType(const QString& type) {
  selectedType_ = type.isEmpty() ? std::nullopt : std::optional<QString>(type);
  Q_EMIT viewChanged();
}

// Categories win over the loading flag, so a reload keeps the table on screen; "loading" and
// "empty" appear only while there is no category.
QString LibraryPageModel::content() const {
  if (!categories_.empty()) return QStringLiteral("table");
  return isLoading_ ? QStringLiteral("loading") : QStringLiteral("empty");
}

EmptyListWords LibraryPageModel::emptyWords() const {
  return EmptyListWords::of(
      errorText(), {QStringLiteral("Library folders"), QStringLiteral("Library folders")},
      {QStringLiteral("No Library folders yet"),
       QStringLiteral("Save a movie, book, song, place, or recipe and it will appear here "
                      "automatically."),
       QStringLiteral("folder")});
}

QVariantList LibraryPageModel::chips() const {
  // "All" adds up the category counts, not the rows held: folders of 12 and 5 give 17, whatever
  // the search text leaves visible.
  qint64 total = 0;
  for (const ExploreCategory& category : categories_) total += category.count;
  QVariantList chips{QVariantMap{{QStringLiteral("type"), QString()},
                                 {QStringLiteral("title"), QStringLiteral("All")},
                                 {QStringLiteral("count"), total},
                                 {QStringLiteral("selected"), !selectedType_.has_value()}}};
  for (const ExploreCategory& category : orderedLibraryCategories(categories_)) {
    chips.push_back(QVariantMap{{QStringLiteral("type"), category.type},
                                {QStringLiteral("title"), resourceTypePluralTitle(category.type)},
                                {QStringLiteral("count"), category.count},
                                {QStringLiteral("selected"), selectedType_ == category.type}});
  }
  return chips;
}

QVariantList LibraryPageModel::rows() const {
  QVariantList rows;
  const QLocale locale;
  const ConfiguredArtworkHosts hosts = service_ ? service_->artworkHosts() : ConfiguredArtworkHosts{};
  // The order must stay that of visibleResources(), because openRow() looks a row number up in a
  // fresh copy of the same list.
  for (const ResourceItem& item : visibleResources()) {
    QString details = QStringLiteral("\u2014");
    // A subtitle wins, then a mention count of at least 2; an item without a subtitle and with one
    // mention shows a dash.
    if (item.subtitle) {
      details = *item.subtitle;
    } else if (item.mentionCount >= 2) {
      details = countText(item.mentionCount) + QStringLiteral(" linked saves");
    }
    const QString added =
        item.createdAt
            ? locale.toString(QDateTime::fromMSecsSinceEpoch(qint64(*item.createdAt * 1000)).date(),
                              QLocale::ShortFormat)
            : QStringLiteral("\u2014");
    const std::optional<QUrl> art = item.upgradedImageURL(hosts);
    rows.push_back(QVariantMap{{QStringLiteral("name"), item.name},
                               {QStringLiteral("type"), item.type},
                               {QStringLiteral("typeSymbol"), resourceTypeSymbolName(item.type)},
                               {QStringLiteral("details"), details},
                               {QStringLiteral("added"), added},
                               {QStringLiteral("imageUrl"), art ? art->toString() : QString()}});
  }
  return rows;
}

QString LibraryPageModel::footerText() const {
  const size_t count = visibleResources().size();
  return countedText(static_cast<qint64>(count), QStringLiteral("item"), QStringLiteral("items"));
}

QString LibraryPageModel::openFolderTitle() const {
  if (!selectedType_) return {};
  for (const ExploreCategory& category : categories_)
    if (category.type == *selectedType_)
      return QStringLiteral("Open ") + resourceTypePluralTitle(category.type);
  return {};
}

void LibraryPageModel::openRow(int row) {
  const std::vector<ResourceItem> shown = visibleResources();
  // A row number from QML can be older than the list, for instance after the search text narrowed
  // it, so one out of range is ignored.
  if (row < 0 || row >= static_cast<int>(shown.size())) return;
  const ResourceItem& item = shown[static_cast<size_t>(row)];
  if (const auto folder = folderForResource(item, categories_, resourcesByType_))
    Q_EMIT selectResource(folder->type, resourceItemVariant(item));
}

void LibraryPageModel::openSelectedFolder() {
  if (!selectedType_) return;
  for (const ExploreCategory& category : categories_)
    if (category.type == *selectedType_) {
      Q_EMIT selectCategory(category.type);
      return;
    }
}

// Emits nothing, so callers must signal afterwards. The chosen type and the search text survive.
void LibraryPageModel::clearLibrary() {
  categories_.clear();
  resourcesByType_.clear();
  errorMessage_.reset();
}

void LibraryPageModel::ownerChanged() {
  const std::optional<QString> owner = service_ ? service_->activeOwnerID() : std::nullopt;
  if (owner) {
    // A QCoro task starts at once and runs on after its handle is destroyed, so the local does not
    // end the load with this scope.
    auto task = loadLibrary(*owner, false);
    return;
  }
  clearLibrary();
  // Forgetting the user makes a later load for the same owner start as for a new one.
  loadedUserID_.reset();
  Q_EMIT stateChanged();
  Q_EMIT viewChanged();
}

void LibraryPageModel::refresh() {
  const std::optional<QString> owner = service_ ? service_->activeOwnerID() : std::nullopt;
  if (owner) auto task = loadLibrary(*owner, true);
}

QCoro::Task<void> LibraryPageModel::loadLibrary(QString userID, bool force) {
  if (!service_ || !service_->library()) co_return;
  // Another owner's items are cleared and the views told before the first wait, so they do not
  // stay on screen during the load.
  if (loadedUserID_ != userID) {
    clearLibrary();
    loadedUserID_ = userID;
    Q_EMIT stateChanged();
    Q_EMIT viewChanged();
  }
  // One load at a time: the busy token is taken before the first wait.
  if (busy_) {
    // A flag, not a counter: three forced calls during one load lead to a single reload after it.
    if (force) queuedRefresh_ = true;
    co_return;
  }
  busy_ = true;
  // The page can be destroyed during a co_await, so this must be checked before a member is used
  // after one.
  const QPointer<LibraryPageModel> alive = this;
  V2LibraryDataAPI& api = *service_->library();
  // The cache is read only for an unforced load with nothing on screen. An exception from it is
  // dropped, and the full load follows.
  if (!force && categories_.empty()) {
    std::optional<V2LibrarySnapshot> cached;
    try {
      cached = co_await api.cachedSnapshot(userID, kItemLimit);
    } catch (...) {
    }
    if (!alive) co_return;
    if (cached) {
      applySnapshot(cached->folders, toResourcesByType(cached->resourcesByType));
      // A snapshot that needs no refresh ends the load before either progress flag is raised; an
      // older one stays visible while loadSnapshot() runs.
      if (!api.needsRefresh(userID, kItemLimit)) {
        busy_ = false;
        co_return;
      }
    }
  }
  // One of the two flags is set: isLoading_ with nothing to show, isRefreshing_ when categories
  // are already there.
  isLoading_ = categories_.empty();
  isRefreshing_ = !isLoading_;
  errorMessage_.reset();
  Q_EMIT stateChanged();
  std::optional<V2LibrarySnapshot> loaded;
  // Kept in a local because members may not be touched until alive is checked. A cancelled load
  // sets neither local, so the items shown stay.
  std::optional<QString> failure;
  try {
    loaded = co_await api.loadSnapshot(userID, kItemLimit, force, waitsOf(*this));
  } catch (const V2LibraryLoadCancelled&) {
  } catch (const ServiceClosed&) {
    co_return;  // the page or the artwork lookups went: nothing to show
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  if (!alive) co_return;
  // Service and owner are read again since both can change during the wait: a result for A that
  // arrives when B is active is not applied.
  if (loaded && service_ && service_->activeOwnerID() == userID)
    applySnapshot(loaded->folders, toResourcesByType(loaded->resourcesByType));
  if (failure) errorMessage_ = failure;
  finishLoading(userID);
}

void LibraryPageModel::finishLoading(const QString& userID) {
  // Must be released before the queued reload below, or loadLibrary() would see a load running and
  // only queue itself again.
  busy_ = false;
  isLoading_ = false;
  isRefreshing_ = false;
  Q_EMIT stateChanged();
  if (queuedRefresh_) {
    queuedRefresh_ = false;
    auto task = loadLibrary(userID, true);
  }
}

void LibraryPageModel::publishCounts() {
  if (!service_) return;
  QHash<QString, qint64> counts;
  for (const ExploreCategory& category : categories_) counts.insert(category.type, category.count);
  service_->setCategoryCounts(std::move(counts));
}

void LibraryPageModel::applySnapshot(const std::vector<V2LibraryFolder>& folders,
                                     const LibraryResourcesByType& items) {
  std::vector<ExploreCategory> categories;
  for (const V2LibraryFolder& folder : folders)
    if (auto category = folderCategory(folder.type, folder.count, folder.examples, items))
      categories.push_back(std::move(*category));
  sortExploreCategories(categories);
  categories_ = std::move(categories);
  resourcesByType_ = items;
  publishCounts();
  Q_EMIT stateChanged();
  Q_EMIT viewChanged();
}

void LibraryPageModel::mergeRecipeBookmarks() {
  if (!service_) return;
  std::vector<ResourceItem> recipes;
  for (const Bookmark& save : service_->saves().bookmarks())
    if (save.isRecipe()) recipes.push_back(ResourceItem::recipeFrom(save));
  // Without recipe saves the loaded folder stays as it is.
  if (recipes.empty()) return;
  const QString recipe = QStringLiteral("Recipe");
  std::vector<ResourceItem> merged = mergeResourceItems(resourcesByType_.value(recipe), recipes);
  QStringList examples;
  for (size_t i = 0; i < merged.size() && i < 3; ++i) examples << merged[i].name;
  const qint64 count = static_cast<qint64>(merged.size());
  resourcesByType_[recipe] = std::move(merged);
  const auto found = std::find_if(categories_.begin(), categories_.end(),
                                  [&](const ExploreCategory& c) { return c.type == recipe; });
  if (found != categories_.end()) {
    // The items held can be fewer than the folder's count, as loads are limited to kItemLimit. A
    // folder of 45 with 23 merged items stays 45; one of 2 with 5 becomes 5.
    found->count = std::max(found->count, count);
    if (found->examples.isEmpty()) found->examples = examples;
  } else {
    categories_.push_back({recipe, count, examples});
    sortExploreCategories(categories_);
  }
  publishCounts();
  Q_EMIT stateChanged();
  Q_EMIT viewChanged();
}

}  // namespace mivo
