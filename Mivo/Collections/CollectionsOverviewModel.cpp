/*
 * Filters the store's collections by the search text into rows, and loads member previews for the
 * collections that delegates or the selection want. Preview wishes go through request() into
 * queue_, and pump() starts a load() for each while slots are free. While a refresh pass is open,
 * its results gather in a working map that finishPass() publishes together; outside a pass, each
 * load writes straight to previews_. Requests carry their owner and pass id, so load() can drop
 * answers that no longer apply.
 */
#include "Collections/CollectionsOverviewModel.hpp"

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Collections/CollectionOrderings.hpp"
#include "Data/CountText.hpp"
#include "Data/NextSignal.hpp"

namespace mivo {

CollectionsOverviewModel::CollectionsOverviewModel(QObject* parent) : QAbstractListModel(parent) {}

int CollectionsOverviewModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(filtered_.size());
}

QHash<int, QByteArray> CollectionsOverviewModel::roleNames() const {
  return {{IdRole, "collectionId"},     {NameRole, "name"},           {SubtitleRole, "subtitle"},
          {KindTitleRole, "kindTitle"}, {SaveCountRole, "saveCount"}, {ItemCountRole, "itemCountText"},
          {SymbolRole, "symbol"},       {SelectedRole, "selected"},   {TilesRole, "tiles"}};
}

QVariant CollectionsOverviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MacCustomCollection& c = filtered_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole:
      return c.id;
    case NameRole:
      return c.name;
    case SubtitleRole:
      return c.description && !c.description->isEmpty() ? *c.description : kindTitle(c.kind);
    case KindTitleRole:
      return kindTitle(c.kind);
    case SaveCountRole:
      return saveCountText(c.itemCount);
    case ItemCountRole:
      return mivo::countText(c.itemCount);
    case SymbolRole:
      return c.symbolName();
    case SelectedRole: {
      // Asks selectedCollection() rather than selectedId_, so the row that stands in when no
      // chosen id resolves is marked too.
      const auto chosen = selectedCollection();
      return chosen && chosen->id == c.id;
    }
    case TilesRole:
      return tiles(c.id, 3);
    default:
      return {};
  }
}

void CollectionsOverviewModel::setStore(MacCustomCollectionStore* store) {
  if (store_ == store) return;
  // Without this the old store would go on driving rebuilds of this model.
  if (store_) disconnect(store_, nullptr, this, nullptr);
  store_ = store;
  if (store_) {
    connect(store_, &MacCustomCollectionStore::collectionsChanged, this,
            &CollectionsOverviewModel::storeCollectionsChanged);
    connect(store_, &MacCustomCollectionStore::loadingChanged, this,
            &CollectionsOverviewModel::contentChanged);
    connect(store_, &MacCustomCollectionStore::errorChanged, this, &CollectionsOverviewModel::contentChanged);
    // A refresh of the list from elsewhere (the server answers again, an activation) retries
    // the server for the previews that could not be loaded, as "Retry" does: the note about
    // them goes once they load.
    connect(store_, &MacCustomCollectionStore::refreshed, this, [this] {
      // The owner check ignores refreshes made for another user. If the signal comes from this
      // model's own refreshPass(), isRefreshing_ is already set and no second pass starts.
      if (previewError_ && !isRefreshing_ && store_ && store_->activeUserID() == ownerId_) refresh(true);
    });
  }
  rebuild();
  Q_EMIT storeChanged();
  if (!ownerId_.isEmpty()) refresh(false);
}

void CollectionsOverviewModel::setOwnerId(const QString& owner) {
  if (ownerId_ == owner) return;
  ownerId_ = owner;
  // Another user's previews never show: they go, and loads still running for them are dropped.
  previews_.clear();
  // queue_ and running_ are left alone: requests of the old owner still run out, and load() frees
  // their slots and drops their members when the owners differ.
  inFlight_.clear();
  pass_.reset();
  // Must be cleared before the refresh below, which refreshPass() would otherwise turn away as
  // already running.
  if (isRefreshing_) setRefreshing(false);
  setPreviewError(std::nullopt);
  Q_EMIT ownerIdChanged();
  Q_EMIT selectionChanged();
  Q_EMIT contentChanged();
  // The page's load follows the signed-in owner.
  if (store_ && !ownerId_.isEmpty()) refresh(false);
}

void CollectionsOverviewModel::setPresentation(int presentation) {
  if (presentation < Gallery || presentation > Board || presentation == presentation_) return;
  presentation_ = presentation;
  Q_EMIT presentationChanged();
}

void CollectionsOverviewModel::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  rebuild();
}

void CollectionsOverviewModel::storeCollectionsChanged() {
  // Runs before rebuild(), whose selectionChanged makes readers fetch the selection again.
  keepSelection();
  rebuild();
}

void CollectionsOverviewModel::rebuild() {
  // A search of blanks only trims to nothing and lets every collection through. Kinds are matched
  // by their raw text, not by their shown title.
  const QString needle = trimmedText(searchText_);
  std::vector<MacCustomCollection> next;
  if (store_) {
    for (const MacCustomCollection& c : store_->collections()) {
      if (needle.isEmpty() || localizedContains(c.name, needle) ||
          (c.description && localizedContains(*c.description, needle)) || localizedContains(c.kind, needle))
        next.push_back(c);
    }
  }
  beginResetModel();
  filtered_ = std::move(next);
  endResetModel();
  Q_EMIT contentChanged();
  // The selection may fall back to the first visible row, so a new filter can change it even when
  // selectedId_ stays the same.
  Q_EMIT selectionChanged();
}

void CollectionsOverviewModel::keepSelection() {
  // Checks the whole store list, not filtered_, so a search that hides the selected collection
  // does not deselect it. If the id is gone, the first collection in store order takes over.
  const auto& all = store_ ? store_->collections() : std::vector<MacCustomCollection>{};
  if (selectedId_ &&
      std::any_of(all.cbegin(), all.cend(), [&](const auto& c) { return c.id == *selectedId_; }))
    return;
  selectedId_ = all.empty() ? std::nullopt : std::optional<QString>(all.front().id);
}

std::optional<MacCustomCollection> CollectionsOverviewModel::selectedCollection() const {
  if (selectedId_ && store_) {
    // Looked up in the store first, so the selection stays available while the search hides its
    // row. Only an unset or unknown id falls back to the first visible collection.
    if (auto found = store_->collectionById(*selectedId_)) return found;
  }
  if (!filtered_.empty()) return filtered_.front();
  return std::nullopt;
}

void CollectionsOverviewModel::select(const QString& id) {
  if (selectedId_ != id) {
    selectedId_ = id;
    // Both the row that loses the mark and the one that gains it change, so the whole range is
    // announced rather than searching for the two.
    if (!filtered_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    Q_EMIT selectionChanged();
    Q_EMIT contentChanged();
  }
  // The preview pane is on screen: its collection's members are wanted.
  if (!previews_.count(id)) request(id);
}

bool CollectionsOverviewModel::showPreviewBanner() const {
  return previewError_.has_value() && store_ && !store_->collections().empty();
}

QString CollectionsOverviewModel::contentState() const {
  // Judged on the store's whole list, not on the filtered rows: a refresh or an error over five
  // loaded collections leaves the page on "content", or on "noMatches" if the search hides all
  // five.
  const bool empty = !store_ || store_->collections().empty();
  if (((store_ && store_->isLoading()) || isRefreshing_) && empty) return QStringLiteral("loading");
  if (store_ && store_->errorMessage() && empty) return QStringLiteral("error");
  if (!filtered_.empty()) return QStringLiteral("content");
  return searchText_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("noMatches");
}

QString CollectionsOverviewModel::countText() const {
  return collectionCountText(static_cast<qint64>(filtered_.size()));
}

QString CollectionsOverviewModel::incompleteNote() const {
  if (!store_ || !store_->mayBeIncomplete()) return {};
  return QStringLiteral("Showing the first %1").arg(mivo::countText(store_->count()));
}

QVariantList CollectionsOverviewModel::tiles(const QString& id, int limit) const {
  QVariantList out;
  // No entry means the members were never loaded, while an empty entry means they were loaded and
  // there are none. Both give no tiles here, but select() and wantPreview() request only the
  // former outside a pass.
  const auto found = previews_.find(id);
  if (found == previews_.end()) return out;
  const auto& items = found->second;
  // A strip shows every member up to three; with four or more, the first three.
  const int count = std::min<int>(static_cast<int>(items.size()), limit);
  for (int i = 0; i < count; ++i) {
    const MacCustomCollectionItem& item = items[static_cast<std::size_t>(i)];
    out.push_back(QVariantMap{{"title", item.displayTitle()},
                              {"imageUrl", item.imageAddress()},
                              {"placeholder", item.placeholderSymbol()},
                              {"linkedBookmarkId", item.linkedBookmarkId().value_or(QString())}});
  }
  return out;
}

QVariantMap CollectionsOverviewModel::collectionMap(const MacCustomCollection& c) const {
  const auto chosen = selectedCollection();
  return {{"collectionId", c.id},
          {"name", c.name},
          {"description", c.description.value_or(QString())},
          {"subtitle", c.description && !c.description->isEmpty() ? *c.description : kindTitle(c.kind)},
          {"kindTitle", kindTitle(c.kind)},
          {"saveCount", saveCountText(c.itemCount)},
          {"itemCountText", mivo::countText(c.itemCount)},
          {"versionText", QString::number(c.version)},
          {"symbol", c.symbolName()},
          {"selected", chosen && chosen->id == c.id},
          {"tiles", tiles(c.id, 3)}};
}

QVariantMap CollectionsOverviewModel::selected() const {
  const auto chosen = selectedCollection();
  if (!chosen) return {};
  QVariantMap map = collectionMap(*chosen);
  const auto found = previews_.find(chosen->id);
  // Counts the members held in the preview, not the collection's itemCount. With 20 held,
  // "members" carries the first 8 and the text counts 20.
  const int held = found == previews_.end() ? 0 : static_cast<int>(found->second.size());
  map.insert(QStringLiteral("members"), tiles(chosen->id, 8));
  map.insert(QStringLiteral("memberCountText"), mivo::countText(held));
  return map;
}

QVariantList CollectionsOverviewModel::boardColumns() const {
  // Groups the visible rows only, so the board follows the search, and cards within a column keep
  // store order.
  auto groups = groupCollectionsByKind(filtered_);
  sortCollectionKindGroups(groups);
  QVariantList columns;
  for (const auto& [kind, members] : groups) {
    QVariantList cards;
    for (const MacCustomCollection& c : members) cards.push_back(collectionMap(c));
    columns.push_back(QVariantMap{{"kind", kind},
                                  {"title", kindTitle(kind)},
                                  {"countText", mivo::countText(static_cast<qint64>(members.size()))},
                                  {"cards", cards}});
  }
  return columns;
}

QStringList CollectionsOverviewModel::presentationTitles() {
  // In the order of the Presentation enum: Gallery 0, Table 1, Board 2. presentationSymbols()
  // keeps the same order.
  return {QStringLiteral("Gallery"), QStringLiteral("Table"), QStringLiteral("Board")};
}

QStringList CollectionsOverviewModel::presentationSymbols() {
  return {QStringLiteral("square.grid.2x2"), QStringLiteral("list.bullet"),
          QStringLiteral("rectangle.split.3x1")};
}

// --- refresh and previews

void CollectionsOverviewModel::setRefreshing(bool on) {
  if (isRefreshing_ == on) return;
  isRefreshing_ = on;
  Q_EMIT refreshingChanged();
  Q_EMIT contentChanged();
}

void CollectionsOverviewModel::setPreviewError(std::optional<QString> message) {
  if (previewError_ == message) return;
  previewError_ = std::move(message);
  Q_EMIT previewErrorChanged();
}

// A QCoro task starts at once and keeps running after its handle is destroyed, so dropping it here
// does not cancel the pass.
void CollectionsOverviewModel::refresh(bool force) { auto task = refreshPass(force); }

QCoro::Task<void> CollectionsOverviewModel::refreshPass(bool force) {
  if (ownerId_.isEmpty() || !store_ || isRefreshing_) co_return;
  const QPointer<CollectionsOverviewModel> alive = this;
  // Set before the first co_await, so that a call arriving while the store refreshes is turned
  // away above.
  setRefreshing(true);
  setPreviewError(std::nullopt);
  const QString owner = ownerId_;
  co_await store_->refresh(owner, force);
  // isRefreshing_ is not touched here: setOwnerId() has already cleared it, and it may now belong
  // to the new owner's pass.
  if (!alive || ownerId_ != owner) co_return;  // another user's pass has taken over
  if (!store_) {
    setRefreshing(false);
    co_return;
  }
  if (!selectedId_ && !store_->collections().empty()) {
    selectedId_ = store_->collections().front().id;
    Q_EMIT selectionChanged();
  }
  Pass pass;
  pass.id = ++nextPass_;
  pass.force = force;
  pass.owner = ownerId_;
  // An ordinary pass starts from the previews held, so collections it does not reload, or fails to
  // reload, keep theirs. A forced pass starts empty and ends with only what it loaded.
  if (!force) pass.working = previews_;
  pass_ = std::move(pass);
  const auto chosen = selectedCollection();
  for (const MacCustomCollection& c : store_->collections()) {
    // Collections off screen are skipped; their previews are requested when a delegate asks.
    if (wanted_.value(c.id) > 0 || (chosen && chosen->id == c.id)) request(c.id);
  }
  if (pass_->outstanding == 0) {
    finishPass();
  } else {
    co_await nextSignal(this, &CollectionsOverviewModel::passFinished);
  }
}

void CollectionsOverviewModel::request(const QString& id) {
  if (pass_) {
    // A preview wanted while a pass is open joins that pass and raises outstanding, so the pass
    // waits for it too. The requested set keeps an id that is both on screen and selected from
    // loading twice.
    if (pass_->requested.contains(id)) return;
    pass_->requested.insert(id);
    ++pass_->outstanding;
    queue_.push_back({id, pass_->force, pass_->id, pass_->owner});
  } else {
    // Outside a pass inFlight_ does the same work: an id stays in it from queueing until its load
    // ends.
    if (inFlight_.contains(id) || ownerId_.isEmpty() || !store_) return;
    inFlight_.insert(id);
    queue_.push_back({id, false, 0, ownerId_});
  }
  pump();
}

void CollectionsOverviewModel::pump() {
  // With six requests queued and nothing running, four start and two wait; each load() calls
  // pump() again when it ends, which starts the next.
  while (running_ < kPreviewParallelism && !queue_.empty()) {
    Request next = std::move(queue_.front());
    queue_.pop_front();
    peakRunning_ = std::max(peakRunning_, ++running_);
    auto task = load(std::move(next));
  }
}

QCoro::Task<void> CollectionsOverviewModel::load(Request request) {
  // The model or the store may be destroyed during the co_await, so both are held through
  // QPointer, and alive is checked before any member is touched again.
  const QPointer<CollectionsOverviewModel> alive = this;
  const QPointer<MacCustomCollectionStore> store = store_;
  std::optional<std::vector<MacCustomCollectionItem>> items;
  std::optional<QString> failure;
  if (store) {
    try {
      MacCustomCollectionStore::ItemsAnswer answer = co_await store->itemsAnswer(request.id, request.force);
      items = std::move(answer.items);
      failure = std::move(answer.staleBecause);  // cached members stood in for a failed load
    } catch (...) {
      failure = localizedDescription(std::current_exception());
    }
  }
  if (!alive) co_return;
  // Freed before the owner check, so that loads for a former owner give their slot back as well.
  --running_;
  if (request.owner != ownerId_) {
    pump();
    co_return;
  }
  // The first failure is kept; later ones do not replace it until the error is cleared, as
  // refreshPass() does at its start.
  if (failure && !previewError_) setPreviewError(failure);
  if (request.pass != 0) {
    // Ids tell passes apart: a late answer from pass 1 must not count against pass 2. Real ids
    // start at 1, which leaves 0 free for single previews.
    if (pass_ && pass_->id == request.pass) {
      if (items) pass_->working[request.id] = std::move(*items);
      // Failed loads count down too, or the pass would never finish.
      if (--pass_->outstanding == 0) finishPass();
    }
  } else {
    // Removed after a failure as well, so that the preview can be requested again.
    inFlight_.remove(request.id);
    if (items) {
      previews_[request.id] = std::move(*items);
      const auto it = std::find_if(filtered_.cbegin(), filtered_.cend(),
                                   [&](const MacCustomCollection& c) { return c.id == request.id; });
      // The search may have hidden the collection while its members loaded; then there is no row
      // to update, but the preview is kept.
      if (it != filtered_.cend()) {
        const QModelIndex row = index(static_cast<int>(it - filtered_.cbegin()));
        Q_EMIT dataChanged(row, row, {TilesRole});
      }
      // The selected map and the board cards carry tiles of their own, which the row's dataChanged
      // does not reach.
      Q_EMIT selectionChanged();
      Q_EMIT contentChanged();
    }
  }
  pump();
}

void CollectionsOverviewModel::finishPass() {
  if (!pass_) return;
  // The new previews are in place and the pass is closed before any signal goes out, so a listener
  // reads the published state. The refreshing flag falls before passFinished, so whoever waits for
  // that signal can start another pass.
  previews_ = std::move(pass_->working);
  pass_.reset();
  if (!filtered_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TilesRole});
  Q_EMIT selectionChanged();
  Q_EMIT contentChanged();
  setRefreshing(false);
  Q_EMIT passFinished();
}

void CollectionsOverviewModel::wantPreview(const QString& id) {
  // Counts delegates per collection: a second one raises the count from 1 to 2 without a new
  // request, and the entry goes once both have released it.
  if (wanted_[id]++ > 0) return;
  // During a pass even a preview already held is requested, so that it is renewed with the others.
  if (pass_ || !previews_.count(id)) request(id);
}

void CollectionsOverviewModel::releasePreview(const QString& id) {
  auto it = wanted_.find(id);
  if (it == wanted_.end()) return;
  if (--*it <= 0) wanted_.erase(it);
}

void CollectionsOverviewModel::collectionCreated(const QString& id) {
  // The empty entry must exist before select(), which would otherwise request the members of the
  // new collection when no preview is held.
  previews_[id] = {};
  select(id);
  rebuild();
}

}  // namespace mivo
