#include "Library/LibraryFilterOptions.hpp"

#include <QVariantMap>

#include "Library/AssignChanged.hpp"
#include "Library/FilterPresentation.hpp"
#include "Library/PlatformMatching.hpp"

namespace mivo {

LibraryFilterOptions::LibraryFilterOptions(const LibrarySaveSource& source, const LibraryQuery& query,
                                           QObject* parent)
    : QObject(parent), source_(source), query_(query) {
  connect(&source_, &LibrarySaveSource::bookmarksChanged, this, &LibraryFilterOptions::recount);
  connect(&query_, &LibraryQuery::selectedFilterCategoriesChanged, this,
          &LibraryFilterOptions::refreshCategories);
  connect(&query_, &LibraryQuery::selectedFilterPlatformsChanged, this,
          &LibraryFilterOptions::refreshPlatforms);
  recount();
}

void LibraryFilterOptions::recount() {
  QStringList platformNames = platformFilterNames();
  for (QString& name : platformNames) name = name.toLower();
  categoryCounts_.clear();
  platformCounts_.assign(static_cast<size_t>(platformNames.size()), 0);
  for (const Bookmark& save : *source_.bookmarks()) {
    if (save.category) {
      const QString category = save.category->trimmed();
      if (!category.isEmpty()) ++categoryCounts_[category];
    }
    for (qsizetype i = 0; i < platformNames.size(); ++i) {
      if (bookmarkMatchesPlatformKey(save, platformNames[i])) ++platformCounts_[size_t(i)];
    }
  }
  refreshCategories();
  refreshPlatforms();
}

void LibraryFilterOptions::refreshCategories() {
  QVariantList options;
  for (const QString& name : fixedCategoryNames()) {
    options.push_back(QVariantMap{{QStringLiteral("name"), name},
                                  {QStringLiteral("count"), categoryCounts_.value(name)},
                                  {QStringLiteral("symbol"), filterCategorySymbolName(name)},
                                  {QStringLiteral("selected"), query_.categories().contains(name)}});
  }
  if (assignChanged(categories_, std::move(options))) Q_EMIT categoryFilterOptionsChanged();
}

void LibraryFilterOptions::refreshPlatforms() {
  QVariantList options;
  const QStringList& names = platformFilterNames();
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString& name = names[i];
    const auto logo = filterPlatformLogoAssetName(name);
    const auto color = filterPlatformBrandColor(name);
    options.push_back(QVariantMap{{QStringLiteral("name"), name},
                                  {QStringLiteral("count"), platformCounts_[size_t(i)]},
                                  {QStringLiteral("symbol"), filterPlatformSymbolName(name)},
                                  {QStringLiteral("logo"), logo.value_or(QString())},
                                  {QStringLiteral("brandColor"), color ? QVariant(*color) : QVariant()},
                                  {QStringLiteral("selected"), query_.platforms().contains(name)}});
  }
  if (assignChanged(platforms_, std::move(options))) Q_EMIT platformFilterOptionsChanged();
}

}  // namespace mivo
