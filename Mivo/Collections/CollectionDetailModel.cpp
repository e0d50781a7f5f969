/*
 * Backs a QML list with the members of one collection, taking the rows from a store and the
 * selected member's record from the saves. Setting the store or the collection id starts a member
 * load, whose answer replaces the rows in one model reset and then passes through setSelected,
 * which starts the record fetch when the selected id changes. Both coroutines copy a generation
 * counter before they wait and drop their answer if it has moved on, so new state must be in place
 * before a counter is relied on.
 */
#include "Collections/CollectionDetailModel.hpp"

#include <utility>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/CountText.hpp"

namespace mivo {

CollectionDetailModel::CollectionDetailModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent is a row, and rows have no children.
int CollectionDetailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QHash<int, QByteArray> CollectionDetailModel::roleNames() const {
  return {{IdRole, "memberId"},       {TitleRole, "title"},       {TypeLabelRole, "typeLabel"},
          {MediaIdRole, "mediaId"},   {ImageUrlRole, "imageUrl"}, {PlaceholderRole, "placeholder"},
          {SelectedRole, "selected"}, {LastRole, "last"}};
}

QVariant CollectionDetailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MacCustomCollectionItem& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole:
      return item.id;
    case TitleRole:
      return item.displayTitle();
    case TypeLabelRole:
      return item.typeLabel();
    case MediaIdRole:
      return item.imageMediaObjectId();
    case ImageUrlRole:
      return item.imageAddress();
    case PlaceholderRole:
      return item.placeholderSymbol();
    case SelectedRole:
      // Compared by id, not by row, so the mark follows the member when a reload moves it.
      return selectedItem_ && selectedItem_->id == item.id;
    case LastRole:
      return index.row() == rowCount() - 1;
    default:
      return {};
  }
}

void CollectionDetailModel::setStore(MacCustomCollectionStore* store) {
  if (store_ == store) return;
  if (store_) disconnect(store_, nullptr, this, nullptr);
  store_ = store;
  if (store_) {
    connect(store_, &MacCustomCollectionStore::collectionsChanged, this,
            &CollectionDetailModel::collectionChanged);
    // Members changed elsewhere show on the open page; a load under way loads again after.
    connect(store_, &MacCustomCollectionStore::membersChanged, this, [this] {
      if (isLoading_)
        reloadAfterLoad_ = true;
      else
        loadItems(false);
    });
  }
  // The name and description are looked up in the store, so a new store changes them as well. The
  // store and the id may be set in either order; whichever comes second starts the load.
  Q_EMIT storeChanged();
  Q_EMIT collectionChanged();
  if (!collectionId_.isEmpty()) loadItems(false);
}

void CollectionDetailModel::setSaves(CollectionSaves* saves) {
  if (saves_ == saves) return;
  saves_ = saves;
  Q_EMIT storeChanged();
  // The member may have been selected before the saves were at hand: load its detail now.
  if (selectedItem_) {
    auto task = loadSelectedBookmarkDetail();
  }
}

void CollectionDetailModel::setCollectionId(const QString& id) {
  if (collectionId_ == id) return;
  collectionId_ = id;
  // Another collection: the page starts afresh and the running load is dropped.
  ++loadGeneration_;
  beginResetModel();
  items_.clear();
  endResetModel();
  // The dropped load returns without touching this flag, so it is cleared here; left set, it would
  // make the loadItems call below return at its guard.
  isLoading_ = false;
  reloadAfterLoad_ = false;
  errorMessage_.reset();
  setSelected(std::nullopt);
  Q_EMIT collectionChanged();
  Q_EMIT stateChanged();
  if (store_ && !collectionId_.isEmpty()) loadItems(false);
}

QString CollectionDetailModel::name() const {
  const auto found = store_ ? store_->collectionById(collectionId_) : std::nullopt;
  return found ? found->name : QString();
}

QString CollectionDetailModel::collectionDescription() const {
  const auto found = store_ ? store_->collectionById(collectionId_) : std::nullopt;
  return found ? found->description.value_or(QString()) : QString();
}

// Rows win over both other states: a reload that is running or has failed over 5 existing rows
// still gives "content". Loading and error show only on an empty page.
QString CollectionDetailModel::contentState() const {
  if (isLoading_ && items_.empty()) return QStringLiteral("loading");
  if (errorMessage_ && items_.empty()) return QStringLiteral("error");
  if (!items_.empty()) return QStringLiteral("content");
  return QStringLiteral("empty");
}

QString CollectionDetailModel::incompleteNote() const {
  // A page that reaches the limit is taken as possibly cut off, so exactly kPageLimit rows show
  // the note too.
  if (static_cast<int>(items_.size()) < MacCustomCollectionStore::kPageLimit) return {};
  return QStringLiteral("Showing the first %1").arg(countText(MacCustomCollectionStore::kPageLimit));
}

int CollectionDetailModel::selectedIndex() const {
  if (!selectedItem_) return -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].id == selectedItem_->id) return static_cast<int>(i);
  return -1;
}

QVariantMap CollectionDetailModel::selected() const {
  if (!selectedItem_) return {};
  const MacCustomCollectionItem& item = *selectedItem_;
  // Positions count from zero, so position 0 is shown as "1".
  QVariantMap map{{"memberId", item.id},
                  {"title", item.displayTitle()},
                  {"typeLabel", item.typeLabel()},
                  {"positionText", QString::number(item.position + 1)},
                  {"reason", item.reason.value_or(QString())},
                  {"about", item.bookmark ? item.bookmark->previewText.value_or(QString()) : QString()},
                  {"linkedBookmarkId", item.linkedBookmarkId().value_or(QString())},
                  {"mediaId", item.imageMediaObjectId()},
                  {"imageUrl", item.imageAddress()},
                  {"placeholder", item.placeholderSymbol()}};
  return map;
}

// The task starts running at once and goes on after its handle is dropped here.
void CollectionDetailModel::loadItems(bool force) { auto task = loadItemsTask(force); }

QCoro::Task<void> CollectionDetailModel::loadItemsTask(bool force) {
  if (isLoading_ || !store_ || collectionId_.isEmpty()) co_return;
  isLoading_ = true;
  errorMessage_.reset();
  Q_EMIT stateChanged();
  // The model may be destroyed during the wait, so `alive` is tested before any member is read.
  const QPointer<CollectionDetailModel> alive = this;
  const quint64 generation = loadGeneration_;
  const QString id = collectionId_;
  std::optional<MacCustomCollectionStore::ItemsAnswer> loaded;
  std::optional<QString> failure;
  try {
    loaded = co_await store_->itemsAnswer(id, force);
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  // Leaves isLoading_ alone: setCollectionId has already cleared it, and a newer load may have set
  // it again.
  if (!alive || generation != loadGeneration_) co_return;
  if (loaded) {
    // Cached members that stood in for a failed request keep why: an empty page says the load
    // failed, not that the collection holds nothing.
    errorMessage_ = loaded->staleBecause;
    beginResetModel();
    items_ = std::move(loaded->items);
    endResetModel();
    std::optional<MacCustomCollectionItem> next;
    // With B selected, an answer of C, B keeps B with its fresh data; an answer of A, C selects A.
    // An empty answer clears the selection.
    if (!items_.empty()) {
      next = items_.front();
      if (selectedItem_) {
        for (const auto& item : items_)
          if (item.id == selectedItem_->id) next = item;
      }
    }
    setSelected(next);
  } else {
    // The rows and the selection stay as they were, so a failed reload does not empty the page.
    errorMessage_ = failure;
  }
  isLoading_ = false;
  Q_EMIT stateChanged();
  // Must follow the clearing of isLoading_, or the guard would refuse the reload. Several member
  // changes during one load lead to a single reload.
  if (std::exchange(reloadAfterLoad_, false)) loadItems(false);
}

void CollectionDetailModel::selectRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  setSelected(items_[static_cast<std::size_t>(row)]);
}

void CollectionDetailModel::closeDetails() { setSelected(std::nullopt); }

// Replaces the selection, or clears it on nullopt. The same id with fresh data starts no new fetch
// but still emits selectionChanged, so the page shows the new values.
void CollectionDetailModel::setSelected(std::optional<MacCustomCollectionItem> item) {
  const std::optional<QString> oldKey =
      selectedItem_ ? std::optional<QString>(selectedItem_->id) : std::nullopt;
  selectedItem_ = std::move(item);
  const std::optional<QString> newKey =
      selectedItem_ ? std::optional<QString>(selectedItem_->id) : std::nullopt;
  // Covers both the row that lost the mark and the one that gained it; with no rows there is no
  // valid index to report.
  if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
  if (oldKey != newKey) {
    auto task = loadSelectedBookmarkDetail();
  }
  Q_EMIT selectionChanged();
}

QCoro::Task<void> CollectionDetailModel::loadSelectedBookmarkDetail() {
  // Counted up even when nothing is fetched, so that clearing the selection also drops a fetch
  // under way.
  const quint64 generation = ++detailGeneration_;
  const auto linked = selectedItem_ ? selectedItem_->linkedBookmarkId() : std::nullopt;
  if (!linked || !saves_) {
    detailBookmarkId_.reset();
    isLoadingDetail_ = false;
    Q_EMIT selectionChanged();
    co_return;
  }
  // From memory at once; otherwise the member summary shows while the record is fetched.
  if (saves_->isInMemory(*linked))
    detailBookmarkId_ = *linked;
  else
    detailBookmarkId_.reset();
  isLoadingDetail_ = true;
  Q_EMIT selectionChanged();
  const QPointer<CollectionDetailModel> alive = this;
  const QPointer<CollectionSaves> saves = saves_;
  bool fetched = false;
  // The fetch runs for a record in memory too. If it fails, that record's id stays set; otherwise
  // the id stays empty and the member summary remains.
  try {
    co_await saves->refreshDetail(*linked);
    fetched = true;
  } catch (...) {
  }
  if (!alive || generation != detailGeneration_) co_return;
  // The link is compared again because a reload can keep the selected id, and so this generation,
  // while the member now links to another save.
  if (fetched && selectedItem_ && selectedItem_->linkedBookmarkId() == linked) detailBookmarkId_ = *linked;
  isLoadingDetail_ = false;
  Q_EMIT selectionChanged();
}

}  // namespace mivo
