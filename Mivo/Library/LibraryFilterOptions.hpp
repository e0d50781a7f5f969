// LibraryFilterOptions: what the filter panel offers: each fixed category and each platform with
// the number of loaded saves that have it and whether the query filters by it. The counts follow
// the source's saves, the choices the query's filters; each list notifies on its own signal, only
// when it changed. QML reaches it as the library browser's `filterOptions`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <vector>

#include "Library/LibraryQuery.hpp"
#include "Library/LibrarySaveSource.hpp"

namespace mivo {

class LibraryFilterOptions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its filter options.")
  // Each category: name, count, symbol, selected.
  Q_PROPERTY(
      QVariantList categoryFilterOptions READ categoryFilterOptions NOTIFY categoryFilterOptionsChanged)
  // Each platform: name, count, symbol, logo, brandColor (none: the label colour), selected.
  Q_PROPERTY(
      QVariantList platformFilterOptions READ platformFilterOptions NOTIFY platformFilterOptionsChanged)

 public:
  LibraryFilterOptions(const LibrarySaveSource& source, const LibraryQuery& query, QObject* parent = nullptr);

  QVariantList categoryFilterOptions() const { return categories_; }
  QVariantList platformFilterOptions() const { return platforms_; }

 Q_SIGNALS:
  void categoryFilterOptionsChanged();
  void platformFilterOptionsChanged();

 private:
  void recount();
  // Adds `sign` for each of the rows [from, to) of `saves` to the counts of its category and platforms.
  void count(const BookmarkRows& saves, std::size_t from, std::size_t to, int sign);
  void refreshCategories();
  void refreshPlatforms();

  const LibrarySaveSource& source_;
  const LibraryQuery& query_;
  SaveSnapshot counted_;  // the saves the counts are of
  QHash<QString, int> categoryCounts_;
  std::vector<int> platformCounts_;
  QVariantList categories_;
  QVariantList platforms_;
};

}  // namespace mivo
