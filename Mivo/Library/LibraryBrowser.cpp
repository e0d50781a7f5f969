#include "Library/LibraryBrowser.hpp"

#include <QHash>
#include <QVariantMap>
#include <algorithm>
#include <exception>

#include "Bookmarks/BookmarkLinks.hpp"
#include "Data/ServiceError.hpp"
#include "Library/FilterPresentation.hpp"
#include "Library/PlatformMatching.hpp"

namespace mivo {
namespace {

QString errorText(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return QString::fromUtf8(error.what());
}

QStringList sortedList(const QSet<QString>& set) {
  QStringList list(set.cbegin(), set.cend());
  std::sort(list.begin(), list.end());
  return list;
}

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

QString trimmedOfSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

bool isLibraryListItem(const std::optional<SidebarItem>& item) {
  if (!item) return true;
  switch (item->kind) {
    case SidebarItem::Kind::category:
    case SidebarItem::Kind::platform:
    case SidebarItem::Kind::smartCollection:
    case SidebarItem::Kind::allBookmarks:
      return true;
    default:
      return false;
  }
}

}  // namespace

LibraryBrowser::LibraryBrowser(LibrarySaveSource* source, LibraryActions* actions,
                               WindowNavigation* navigation, QObject* parent)
    : QObject(parent),
      source_(source),
      ownNavigation_(navigation ? nullptr : std::make_unique<WindowNavigation>()),
      navigation_(navigation ? navigation : ownNavigation_.get()),
      actions_(actions),
      model_(new VisibleSavesModel(this)) {
  navigation_->setSelectionOrder([this](const QSet<QString>& ids) { return orderedIds(ids); });
  connect(navigation_, &WindowNavigation::sidebarItemChanged, this, &LibraryBrowser::recompute);
  connect(navigation_, &WindowNavigation::selectionChanged, this, &LibraryBrowser::onSelectionChanged);
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setInterval(kSearchDebounce);
  connect(&searchDebounce_, &QTimer::timeout, this, &LibraryBrowser::recompute);
  model_->setSelectionTest([this](const QString& id) { return isBookmarkSelected(id); });
  connect(source_, &LibrarySaveSource::bookmarksChanged, this, &LibraryBrowser::onBookmarksChanged);
  connect(source_, &LibrarySaveSource::smartCollectionsChanged, this, &LibraryBrowser::recompute);
  connect(source_, &LibrarySaveSource::isLoadingChanged, this, &LibraryBrowser::stateChanged);
  connect(source_, &LibrarySaveSource::statusNoteChanged, this, &LibraryBrowser::stateChanged);
  model_->replaceSnapshot(source_->bookmarks(), inputs(), source_->smartCollections());
}

LibraryBrowser::~LibraryBrowser() {
  if (navigation_) navigation_->setSelectionOrder({});
}

PipelineInputs LibraryBrowser::inputs() const {
  return {navigation_->sidebarItem(), categories_, platforms_, searchText_, sort_};
}

void LibraryBrowser::recompute() {
  searchDebounce_.stop();
  model_->update(inputs(), source_->smartCollections());
  Q_EMIT stateChanged();
}

void LibraryBrowser::flushSearch() {
  if (searchDebounce_.isActive()) recompute();
}

void LibraryBrowser::onBookmarksChanged() {
  optionCounts_.reset();
  const SaveSnapshot saves = source_->bookmarks();
  model_->replaceSnapshot(saves, inputs(), source_->smartCollections());
  // Carry the selection over to the new copies of the saves.
  QHash<QString, const Bookmark*> byKey;
  for (const Bookmark& save : *saves) {
    for (const QString& key : save.identityKeys()) byKey.insert(key, &save);
  }
  const auto carried = [&](const QString& id) {
    const auto found = byKey.constFind(id);
    return found == byKey.cend() ? id : (*found)->id();
  };
  WindowNavigation::Selection next = navigation_->selection();
  if (next.shown) next.shown = carried(*next.shown);
  QSet<QString> multi;
  for (const QString& id : std::as_const(next.selected)) multi.insert(carried(id));
  next.selected = multi;
  for (QString& id : next.recency) id = carried(id);
  if (next.anchor) next.anchor = carried(*next.anchor);
  navigation_->setSelection(std::move(next));
  Q_EMIT stateChanged();
}

// Sidebar ---------------------------------------------------------------------------------------

void LibraryBrowser::setSelectedSidebarItem(std::optional<SidebarItem> item) {
  navigation_->setSidebarItem(std::move(item));
}

void LibraryBrowser::selectSidebarItem(const QString& caseName, const QString& payload) {
  if (caseName.isEmpty()) {
    setSelectedSidebarItem(std::nullopt);
    return;
  }
  const auto kind = SidebarItem::kindFromName(caseName);
  if (!kind) return;
  setSelectedSidebarItem(SidebarItem::carriesPayload(*kind) ? SidebarItem::with(*kind, payload)
                                                            : SidebarItem::plain(*kind));
}

QString LibraryBrowser::sidebarCase() const {
  const auto& sidebar = navigation_->sidebarItem();
  return sidebar ? SidebarItem::kindName(sidebar->kind) : QString();
}

QString LibraryBrowser::libraryTitle() const {
  using Kind = SidebarItem::Kind;
  const auto& sidebar = navigation_->sidebarItem();
  if (!sidebar) return QStringLiteral("All");
  const QString& payload = sidebar->payload;
  if (!SidebarItem::carriesPayload(sidebar->kind)) return SidebarItem::fixedTitle(sidebar->kind);
  switch (sidebar->kind) {
    case Kind::note:
      return actions_->noteTitle(payload).value_or(QStringLiteral("Note"));
    case Kind::canvas: {
      const auto title = actions_->canvasTitle(payload);
      if (!title) return QStringLiteral("Canvas");
      const QString trimmed = trimmedOfSpacesAndTabs(*title);
      return trimmed.isEmpty() ? QStringLiteral("Untitled Canvas") : trimmed;
    }
    case Kind::tag:
      return QStringLiteral("#") + payload;
    case Kind::category:
      return payload;
    case Kind::platform: {
      const QString key = payload.toLower();
      if (key == QLatin1String("youtube")) return QStringLiteral("YouTube");
      if (key == QLatin1String("instagram")) return QStringLiteral("Instagram");
      if (key == QLatin1String("reddit")) return QStringLiteral("Reddit");
      if (key == QLatin1String("link")) return QStringLiteral("Links");
      return titleCased(payload);
    }
    case Kind::smartCollection:
      for (const auto& collection : source_->smartCollections()) {
        if (collection.id == payload) return collection.name;
      }
      return QStringLiteral("Collection");
    case Kind::customCollection:
      return actions_->customCollectionName(payload).value_or(QStringLiteral("Collection"));
    default:
      return {};
  }
}

QString LibraryBrowser::savedCountText() const {
  const int count = visibleCount();
  return QString::number(count) + QStringLiteral(" saved item") +
         (count == 1 ? QString() : QStringLiteral("s"));
}

// Search, filters, order and layout ---------------------------------------------------------------

void LibraryBrowser::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  searchDebounce_.start();
  Q_EMIT stateChanged();
}

void LibraryBrowser::setViewMode(ViewMode mode) {
  if (mode == viewMode_) return;
  viewMode_ = mode;
  Q_EMIT stateChanged();
}

void LibraryBrowser::setViewModeName(const QString& name) {
  if (const auto mode = viewModeFromRawValue(name)) setViewMode(*mode);
}

void LibraryBrowser::setBookmarkSort(BookmarkSort sort) {
  if (sort == sort_) return;
  sort_ = sort;
  recompute();
}

void LibraryBrowser::setSortName(const QString& name) {
  if (const auto sort = bookmarkSortFromRawValue(name)) setBookmarkSort(*sort);
}

QVariantList LibraryBrowser::sortOptions() const {
  QVariantList options;
  for (BookmarkSort sort : allBookmarkSorts()) {
    options.push_back(QVariantMap{{QStringLiteral("name"), displayName(sort)},
                                  {QStringLiteral("symbol"), symbolName(sort)}});
  }
  return options;
}

QStringList LibraryBrowser::selectedFilterCategories() const { return sortedList(categories_); }
QStringList LibraryBrowser::selectedFilterPlatforms() const { return sortedList(platforms_); }

void LibraryBrowser::toggleCategoryFilter(const QString& name) {
  if (!categories_.remove(name)) categories_.insert(name);
  recompute();
}

void LibraryBrowser::togglePlatformFilter(const QString& name) {
  if (!platforms_.remove(name)) platforms_.insert(name);
  recompute();
}

void LibraryBrowser::removeCategoryFilter(const QString& name) {
  if (categories_.remove(name)) recompute();
}

void LibraryBrowser::removePlatformFilter(const QString& name) {
  if (platforms_.remove(name)) recompute();
}

void LibraryBrowser::clearFilters() {
  categories_.clear();
  platforms_.clear();
  searchText_.clear();
  recompute();
}

QString LibraryBrowser::categoryChipColorRole(const QString& name) const {
  switch (categoryChipColor(name)) {
    case ChipColorRole::accent:
      return QStringLiteral("accent");
    case ChipColorRole::green:
      return QStringLiteral("green");
    case ChipColorRole::textBackground:
      return QStringLiteral("textBackground");
    case ChipColorRole::unemphasizedSelection:
      return QStringLiteral("unemphasizedSelection");
  }
  return {};
}

bool LibraryBrowser::hasActiveSearchOrFilters() const {
  return !categories_.isEmpty() || !platforms_.isEmpty() || !searchText_.isEmpty();
}

QString LibraryBrowser::filterAccessibilityValue() const {
  const int count = filterCount();
  return count > 0 ? QString::number(count) + QStringLiteral(" filters applied")
                   : QStringLiteral("No filters applied");
}

const LibraryBrowser::OptionCounts& LibraryBrowser::optionCounts() const {
  if (optionCounts_) return *optionCounts_;
  OptionCounts counts{{}, std::vector<int>(static_cast<size_t>(platformFilterNames().size()), 0)};
  for (const Bookmark& save : *source_->bookmarks()) {
    if (save.category) {
      const QString category = save.category->trimmed();
      if (!category.isEmpty()) ++counts.categories[category];
    }
    for (qsizetype i = 0; i < platformFilterNames().size(); ++i) {
      if (bookmarkMatchesPlatform(save, platformFilterNames()[i])) ++counts.platforms[size_t(i)];
    }
  }
  optionCounts_ = std::move(counts);
  return *optionCounts_;
}

QVariantList LibraryBrowser::categoryFilterOptions() const {
  QVariantList options;
  for (const QString& name : fixedCategoryNames()) {
    options.push_back(QVariantMap{{QStringLiteral("name"), name},
                                  {QStringLiteral("count"), optionCounts().categories.value(name)},
                                  {QStringLiteral("symbol"), filterCategorySymbolName(name)},
                                  {QStringLiteral("selected"), categories_.contains(name)}});
  }
  return options;
}

QVariantList LibraryBrowser::platformFilterOptions() const {
  QVariantList options;
  for (qsizetype i = 0; i < platformFilterNames().size(); ++i) {
    const QString& name = platformFilterNames()[i];
    const auto logo = filterPlatformLogoAssetName(name);
    const auto color = filterPlatformBrandColor(name);
    options.push_back(QVariantMap{{QStringLiteral("name"), name},
                                  {QStringLiteral("count"), optionCounts().platforms[size_t(i)]},
                                  {QStringLiteral("symbol"), filterPlatformSymbolName(name)},
                                  {QStringLiteral("logo"), logo.value_or(QString())},
                                  {QStringLiteral("brandColor"), color ? QVariant(*color) : QVariant()},
                                  {QStringLiteral("selected"), platforms_.contains(name)}});
  }
  return options;
}

void LibraryBrowser::setShowBookmarkFilters(bool show) {
  if (show == showFilters_) return;
  showFilters_ = show;
  Q_EMIT stateChanged();
}

void LibraryBrowser::setBookmarkSearchFocused(bool focused) {
  if (focused == searchFocused_) return;
  searchFocused_ = focused;
  Q_EMIT stateChanged();
}

// Selection ---------------------------------------------------------------------------------------

QStringList LibraryBrowser::multiSelectedIds() const { return orderedIds(navigation_->selection().selected); }

QStringList LibraryBrowser::orderedIds(const QSet<QString>& ids) const {
  QStringList ordered;
  QSet<QString> placed;
  for (int row = 0; row < model_->rowCount() && placed.size() < ids.size(); ++row) {
    const QString& id = model_->idAt(row);
    if (ids.contains(id) && !placed.contains(id)) {
      ordered.push_back(id);
      placed.insert(id);
    }
  }
  const SaveIndex& loaded = model_->saveIndex();
  for (int row = 0; row < loaded.size() && placed.size() < ids.size(); ++row) {
    const QString& id = loaded.id(row);
    if (ids.contains(id) && !placed.contains(id)) {
      ordered.push_back(id);
      placed.insert(id);
    }
  }
  QStringList rest;
  for (const QString& id : ids) {
    if (!placed.contains(id)) rest.push_back(id);
  }
  std::sort(rest.begin(), rest.end());
  return ordered + rest;
}

bool LibraryBrowser::isBookmarkSelected(const QString& id) const { return navigation_->isSelected(id); }

std::optional<Bookmark> LibraryBrowser::selectedBookmark() const {
  const auto& shown = navigation_->selection().shown;
  const int row = shown ? firstLoadedRow(*shown) : -1;
  return row >= 0 ? std::optional<Bookmark>(model_->saveIndex().at(row)) : std::nullopt;
}

void LibraryBrowser::onSelectionChanged(const QSet<QString>& touched) {
  model_->selectionChanged(touched);
  Q_EMIT stateChanged();
}

QStringList LibraryBrowser::recencyFor(QStringList recency, const QSet<QString>& ids,
                                       const QString& mostRecent) const {
  recency.removeIf([&ids](const QString& id) { return !ids.contains(id); });
  for (const QString& id : orderedIds(ids)) {
    if (!recency.contains(id)) recency.push_back(id);
  }
  if (!mostRecent.isEmpty() && ids.contains(mostRecent)) {
    recency.removeAll(mostRecent);
    recency.push_back(mostRecent);
  }
  return recency;
}

void LibraryBrowser::handleBookmarkClick(int row, int modifiers) {
  if (row < 0 || row >= model_->rowCount()) return;
  const Bookmark save = model_->saveAt(row);
  const QString id = save.id();
  const bool command = modifiers & CommandModifier;
  const bool shift = modifiers & ShiftModifier;
  if (!command && !shift && actions_->openLinkedNote(save)) return;

  WindowNavigation::Selection next = navigation_->selection();
  bool ranged = false;
  if (shift && next.anchor && model_->rowCount() > 0) {
    const int anchorRow = model_->firstRowOf(*next.anchor);
    const int clickedRow = model_->firstRowOf(id);
    if (anchorRow >= 0 && clickedRow >= 0) {
      QSet<QString> range;
      for (int r = std::min(anchorRow, clickedRow); r <= std::max(anchorRow, clickedRow); ++r) {
        range.insert(model_->idAt(r));
      }
      if (command) range.unite(next.selected);
      next.recency = recencyFor(next.recency, range, id);
      next.selected = range;
      ranged = true;
    }
  }
  if (!ranged) {
    if (command) {
      QSet<QString> toggled = next.selected;
      if (!toggled.remove(id)) toggled.insert(id);
      next.recency = recencyFor(next.recency, toggled, id);
      next.selected = toggled;
    } else {
      next.recency = {id};
      next.selected = {id};
    }
    next.anchor = id;
  }

  if (next.selected.contains(id)) {
    next.shown = id;
  } else if (!next.recency.isEmpty()) {
    const auto recent = loadedBookmark(next.recency.back());
    next.shown = recent ? std::optional<QString>(recent->id()) : std::nullopt;
  } else {
    next.shown.reset();
  }
  const bool shows = next.shown.has_value();
  navigation_->setSelection(std::move(next));
  if (!command && !shift && shows) navigation_->requestInspector();
}

void LibraryBrowser::clearMultiSelection() {
  WindowNavigation::Selection next = navigation_->selection();
  next.selected.clear();
  next.recency.clear();
  next.anchor = next.shown;
  navigation_->setSelection(std::move(next));
}

QVariantList LibraryBrowser::galleryStrip() const {
  QVariantList cards;
  const int count = std::min(kGalleryStripLimit, model_->rowCount());
  const QHash<int, QByteArray> roles = model_->roleNames();
  for (int row = 0; row < count; ++row) {
    QVariantMap card{{QStringLiteral("row"), row}};
    const QModelIndex index = model_->index(row);
    for (auto role = roles.cbegin(); role != roles.cend(); ++role) {
      card.insert(QString::fromLatin1(role.value()), model_->data(index, role.key()));
    }
    cards.push_back(card);
  }
  return cards;
}

// Keyboard ----------------------------------------------------------------------------------------

bool LibraryBrowser::isLibraryKeyboardActive() const {
  return !showFilters_ && !searchFocused_ && isLibraryListItem(navigation_->sidebarItem());
}

bool LibraryBrowser::handleArrowKey(int step) {
  if (!isLibraryKeyboardActive()) return false;
  moveBookmarkSelection(step);
  return true;
}

void LibraryBrowser::moveBookmarkSelection(int step) {
  const int count = model_->rowCount();
  if (count == 0) return;
  const auto& shown = navigation_->selection().shown;
  const int current = shown ? model_->firstRowOf(*shown) : -1;
  const int target = current >= 0 ? std::clamp(current + step, 0, count - 1) : (step <= 0 ? count - 1 : 0);
  const QString id = model_->saveAt(target).id();
  navigation_->setSelection({id, {id}, {id}, id});
}

bool LibraryBrowser::handleReturnKey() {
  if (!isLibraryKeyboardActive()) return false;
  const auto selected = selectedBookmark();
  if (!selected) return false;
  if (selected->originalUrl) {
    if (const auto url = webURL(*selected->originalUrl)) actions_->openURL(*url);
  }
  return true;
}

bool LibraryBrowser::handleEscapeKey() {
  if (showFilters_) {
    setShowBookmarkFilters(false);
    return true;
  }
  const WindowNavigation::Selection& current = navigation_->selection();
  if (current.selected.size() >= 2) {
    const auto shown = current.shown;
    if (shown)
      navigation_->setSelection({shown, {*shown}, {*shown}, shown});
    else
      navigation_->clearSelection();
    return true;
  }
  return false;
}

// Context menu ------------------------------------------------------------------------------------

void LibraryBrowser::openInBrowser(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const auto& link = model_->saveAt(row).originalUrl;
  if (!link) return;
  if (const auto url = webURL(*link)) actions_->openURL(*url);
}

void LibraryBrowser::copyLink(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const auto& link = model_->saveAt(row).originalUrl;
  if (link && webURL(*link)) actions_->copyText(*link);
}

void LibraryBrowser::requestDelete(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  setPendingDelete(model_->idAt(row));
}

// Deleting ----------------------------------------------------------------------------------------

void LibraryBrowser::setPendingDelete(std::optional<QString> id) {
  if (id == pendingDelete_) return;
  pendingDelete_ = std::move(id);
  if (pendingDelete_) Q_EMIT deleteConfirmationRequested(*pendingDelete_);
  Q_EMIT stateChanged();
}

void LibraryBrowser::confirmDelete() {
  if (!pendingDelete_) return;
  const QString id = *pendingDelete_;
  setPendingDelete(std::nullopt);
  startTask(deleteBookmark(id));
}

QCoro::Task<void> LibraryBrowser::deleteBookmark(QString id) {
  QPointer<LibraryBrowser> self(this);
  try {
    co_await actions_->deleteBookmark(id);
  } catch (const std::exception& error) {
    if (self) warn(QStringLiteral("Could not delete this save: ") + errorText(error));
    co_return;
  }
  if (!self) co_return;
  WindowNavigation::Selection next = navigation_->selection();
  next.selected.remove(id);
  next.recency.removeAll(id);
  if (next.shown == id) next.shown.reset();
  if (next.anchor == id) next.anchor.reset();
  navigation_->setSelection(std::move(next));
}

QList<QUrl> LibraryBrowser::selectedBookmarkURLs() const {
  QList<QUrl> urls;
  if (navigation_->selection().selected.isEmpty()) return urls;
  const SaveIndex& loaded = model_->saveIndex();
  for (const QString& id : multiSelectedIds()) {
    const int row = firstLoadedRow(id);
    if (row < 0 || !loaded.at(row).originalUrl) continue;
    if (const auto url = webURL(*loaded.at(row).originalUrl)) urls.push_back(*url);
  }
  return urls;
}

int LibraryBrowser::firstLoadedRow(const QString& id) const {
  const SaveIndex& loaded = model_->saveIndex();
  for (int row = 0; row < loaded.size(); ++row) {
    if (loaded.id(row) == id) return row;
  }
  return -1;
}

void LibraryBrowser::askToOpenSelected() {
  pendingOpenURLs_ = selectedBookmarkURLs();
  showBulkOpen_ = !pendingOpenURLs_.isEmpty();
  Q_EMIT stateChanged();
}

void LibraryBrowser::askToDeleteSelected() {
  showBulkDelete_ = true;
  Q_EMIT stateChanged();
}

void LibraryBrowser::dismissBulkConfirmations() {
  showBulkOpen_ = showBulkDelete_ = false;
  pendingOpenURLs_.clear();
  Q_EMIT stateChanged();
}

// Opens the next batch of links; a longer selection asks again for the rest, and the selection
// is cleared once every link is open.
void LibraryBrowser::confirmBulkOpen() {
  if (!showBulkOpen_) return;
  const QList<QUrl> batch = pendingOpenURLs_.mid(0, kOpenBatchSize);
  pendingOpenURLs_ = pendingOpenURLs_.mid(batch.size());
  for (const QUrl& url : batch) actions_->openURL(url);
  showBulkOpen_ = !pendingOpenURLs_.isEmpty();
  if (pendingOpenURLs_.isEmpty()) {
    navigation_->clearSelection();
    Q_EMIT stateChanged();
    return;
  }
  Q_EMIT stateChanged();
}

QString LibraryBrowser::bulkOpenButtonTitle() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  return n == 1 ? QStringLiteral("Open 1 Tab") : QStringLiteral("Open %1 Tabs").arg(n);
}

QString LibraryBrowser::bulkOpenMessage() const {
  const auto n = std::min<qsizetype>(pendingOpenURLs_.size(), kOpenBatchSize);
  QString message = n == 1 ? QStringLiteral("This will open one browser tab.")
                           : QStringLiteral("This will open %1 browser tabs.").arg(n);
  const auto rest = pendingOpenURLs_.size() - n;
  if (rest > 0) message += QStringLiteral(" You will be asked again for the other %1.").arg(rest);
  return message;
}

QString LibraryBrowser::bulkDeleteButtonTitle() const {
  return QStringLiteral("Delete %1 Saves").arg(navigation_->selection().selected.size());
}

void LibraryBrowser::confirmBulkDelete() {
  showBulkDelete_ = false;
  if (bulkInFlight_ || navigation_->selection().selected.isEmpty()) {
    Q_EMIT stateChanged();
    return;
  }
  bulkInFlight_ = true;
  Q_EMIT stateChanged();
  startTask(deleteSelectedBookmarks(multiSelectedIds()));
}

QCoro::Task<void> LibraryBrowser::deleteSelectedBookmarks(QStringList ids) {
  QPointer<LibraryBrowser> self(this);
  QStringList failed;
  for (const QString& id : ids) {
    try {
      co_await actions_->deleteBookmark(id);
    } catch (const std::exception&) {
      failed.push_back(id);
    }
    if (!self) co_return;
  }
  bulkInFlight_ = false;
  WindowNavigation::Selection next;
  next.selected = QSet<QString>(failed.cbegin(), failed.cend());
  if (!failed.isEmpty()) {
    next.recency = recencyFor({}, next.selected, failed.front());
    const auto first = loadedBookmark(failed.front());
    if (first) next.shown = first->id();
    next.anchor = failed.front();
  }
  navigation_->setSelection(std::move(next));
  Q_EMIT stateChanged();
  if (!failed.isEmpty()) {
    warn(QStringLiteral("Could not delete ") + QString::number(failed.size()) +
         QStringLiteral(" selected save(s)."));
  }
}

// Opening and refreshing --------------------------------------------------------------------------

std::optional<Bookmark> LibraryBrowser::loadedBookmark(const QString& id) const {
  const SaveIndex& loaded = model_->saveIndex();
  for (int row = 0; row < loaded.size(); ++row) {
    const Bookmark& save = loaded.at(row);
    if (loaded.id(row) == id || save.identityKeys().contains(id)) return save;
  }
  return std::nullopt;
}

QCoro::Task<void> LibraryBrowser::performLibraryRefresh(bool force) {
  QPointer<LibraryBrowser> self(this);
  try {
    co_await actions_->refreshBookmarks(kRefreshLimit, force);
  } catch (const std::exception& error) {
    if (self) actions_->logError(QStringLiteral("V2 bookmark refresh failed: ") + errorText(error));
  }
}

void LibraryBrowser::refresh(bool force) { startTask(performLibraryRefresh(force)); }

void LibraryBrowser::showBookmark(const QString& id) {
  if (firstLoadedRow(id) >= 0) navigation_->setShown(id);
}

// Helpers -----------------------------------------------------------------------------------------

void LibraryBrowser::startTask(QCoro::Task<void>&& task) {
  // Runs on by itself; failures the task does not handle are dropped.
  auto detached = [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (const std::exception&) {
    }
  }(std::move(task));
}

void LibraryBrowser::warn(const QString& message) {
  actions_->showToast(ToastStyle::warning, message, kToastDuration);
}

}  // namespace mivo
