/*
 * Keeps running tallies of categories and platforms and builds both option lists from them. When
 * the source publishes saves, recount() compares them with the snapshot counted last, takes the
 * rows that left out of the tallies, adds the new ones and rebuilds both lists. A change of the
 * query's filters rebuilds just the list it concerns, from the tallies as they stand. The tallies
 * must describe exactly the saves in counted_, so recount() is the one place that changes them
 * together.
 */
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
  // The first run finds no counted snapshot, so it counts every row in and fills both lists.
  recount();
}

void LibraryFilterOptions::recount() {
  const SaveSnapshot saves = source_.bookmarks();
  const BookmarkRows none;
  const BookmarkRows& before = counted_ ? *counted_ : none;
  const BookmarkRows& after = saves ? *saves : none;
  const QStringList& names = platformFilterNames();
  // count() indexes platformCounts_ by platform, so the vector needs its slots before any row is
  // counted.
  if (!counted_ || platformCounts_.size() != static_cast<std::size_t>(names.size())) {
    categoryCounts_.clear();
    platformCounts_.assign(static_cast<std::size_t>(names.size()), 0);
  }
  // The rows both lists hold unchanged at their head and at their tail (a page added to a load,
  // saves put on top) keep their counts: only the rows between are counted out and in, so a
  // large library's publication costs what changed.
  // A row both lists share is the same save.
  const auto same = [](const Bookmark& a, const Bookmark& b) { return &a == &b || a == b; };
  // With before [A, B, C] and after [N, A, B, C], head is 0 and tail is 3, so just N is counted.
  // If B alone changed, head and tail are both 1: the old B goes out and the new one comes in.
  std::size_t head = 0;
  for (auto b = before.begin(), a = after.begin(); b != before.end() && a != after.end() && same(*b, *a);
       ++b, ++a)
    ++head;
  std::size_t tail = 0;
  // The tail may use only rows the head left over, or a row would belong to both. Going from [A,
  // A] to [A], head is 1 and tail stays 0, so one A is counted out.
  for (auto b = before.end(), a = after.end(); tail < before.size() - head && tail < after.size() - head;
       ++tail) {
    if (!same(*--b, *--a)) break;
  }
  if (counted_) count(before, head, before.size() - tail, -1);
  count(after, head, after.size() - tail, 1);
  // Replaced only now, because `before` refers into the old snapshot while its rows are counted
  // out.
  counted_ = saves;
  refreshCategories();
  refreshPlatforms();
}

void LibraryFilterOptions::count(const BookmarkRows& saves, std::size_t from, std::size_t to, int sign) {
  // The keys keep the order of the names, which ties each one to its slot in platformCounts_.
  QStringList platformKeys = platformFilterNames();
  for (QString& name : platformKeys) name = name.toLower();
  for (auto it = saves.begin() + static_cast<std::ptrdiff_t>(from);
       it != saves.begin() + static_cast<std::ptrdiff_t>(to); ++it) {
    const Bookmark& save = *it;
    if (save.category) {
      const QString category = save.category->trimmed();
      if (!category.isEmpty()) {
        // An absent category reads as 0. One that falls back to 0 is erased, so the hash holds no
        // names left over from earlier saves.
        const auto counted = categoryCounts_.insert(category, categoryCounts_.value(category) + sign);
        if (*counted == 0) categoryCounts_.erase(counted);
      }
    }
    // There is no early exit: a save that matches several platform keys counts for each of them.
    for (qsizetype i = 0; i < platformKeys.size(); ++i) {
      if (bookmarkMatchesPlatformKey(save, platformKeys[i])) platformCounts_[std::size_t(i)] += sign;
    }
  }
}

void LibraryFilterOptions::refreshCategories() {
  QVariantList options;
  // A fixed category without saves is still offered, with count 0. Saves of other categories are
  // tallied but not listed; names must match exactly, case included.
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
    // A platform without a logo gives an empty string, one without a colour an invalid QVariant,
    // which QML sees as undefined.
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
