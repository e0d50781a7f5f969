/*
 * Feeds the Explore screen from the service's list of saves. A change of the saves rebuilds all_,
 * while loading, refresh and search changes only signal that the derived values must be read
 * again.
 */
#include "Library/ExploreModel.hpp"

#include "Bookmarks/BookmarkList.hpp"
#include "Data/CountText.hpp"
#include "Design/CategorySymbols.hpp"
#include "Library/ResourceLibraryServices.hpp"

namespace mivo {

ExploreModel::ExploreModel(QObject* parent) : QObject(parent) {}

void ExploreModel::setService(ResourceLibraryServices* service) {
  if (service == service_) return;
  // Reaches into the old service's list, so that service must still be alive when it is replaced.
  // Without this step its signals would go on updating the model.
  if (service_) disconnect(&service_->saves(), nullptr, this, nullptr);
  service_ = service;
  if (service_) {
    connect(&service_->saves(), &BookmarkList::bookmarksChanged, this, &ExploreModel::recompute);
    connect(&service_->saves(), &BookmarkList::isLoadingChanged, this, &ExploreModel::changed);
    connect(&service_->saves(), &BookmarkList::refreshStateChanged, this, &ExploreModel::changed);
  }
  Q_EMIT serviceChanged();
  recompute();
}

void ExploreModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT changed();
}

void ExploreModel::recompute() {
  // Without a service the categories are cleared, so none from the previous one remain.
  all_ =
      service_ ? exploreCategoriesFromSaves(service_->saves().bookmarks()) : std::vector<ExploreCategory>{};
  Q_EMIT changed();
}

QVariantList ExploreModel::categoriesForView() const {
  QVariantList rows;
  for (const ExploreCategory& category : filteredCategories()) {
    if (category.count <= 0) continue;
    rows.push_back(QVariantMap{
        {QStringLiteral("type"), category.type},
        {QStringLiteral("count"), category.count},
        {QStringLiteral("examples"), category.examples.mid(0, 2).join(QStringLiteral(" \u00B7 "))},
        {QStringLiteral("symbol"), categorySymbolName(category.type)}});
  }
  return rows;
}

QString ExploreModel::countText() const {
  return QStringLiteral("%1 of %2").arg(mivo::countText(filteredCount()), mivo::countText(allCount()));
}

QString ExploreModel::state() const {
  // Existing categories win over a running reload, so the screen doesn't fall back to loading.
  // When saves exist but none has a usable category, the state is "empty" even during a load.
  if (!all_.empty()) return QStringLiteral("loaded");
  if (service_ && service_->saves().isLoading() && service_->saves().bookmarks().empty())
    return QStringLiteral("loading");
  return emptyWords().failed ? QStringLiteral("unavailable") : QStringLiteral("empty");
}

EmptyListWords ExploreModel::emptyWords() const {
  // A load failure is passed on only while no saves are held; with saves present, the ordinary
  // empty words apply.
  const bool failed = service_ && service_->saves().bookmarks().empty();
  return EmptyListWords::of(
      failed ? service_->saves().loadFailure() : QString(), BookmarkList::noun(),
      {QStringLiteral("No categories yet"),
       QStringLiteral("Save bookmarks about movies, books, music, or any topic and they "
                      "will appear here automatically."),
       QStringLiteral("folder")});
}

}  // namespace mivo
