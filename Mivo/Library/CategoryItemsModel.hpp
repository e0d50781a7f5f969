// CategoryItemsModel: the resource items of one library category, as the category page and the
// library inspector show them: the load (limit clamped to 50...500, one at a time, a failure
// kept beside items already shown), the search, the linked saves, and what a row opens (its
// save, else a music-service or web search). A load that belongs to a type no longer shown is
// dropped and the new type loads. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Bookmarks/ResourceItem.hpp"
#include "Library/ResourceLibraryServices.hpp"

namespace mivo {

class CategoryItemsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::ResourceLibraryServices* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString categoryType READ categoryType WRITE setCategoryType NOTIFY categoryChanged)
  Q_PROPERTY(int categoryCount READ categoryCount WRITE setCategoryCount NOTIFY categoryCountChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  // The category page matches the text as typed; the inspector trims it first.
  Q_PROPERTY(bool trimsSearch MEMBER trimsSearch_ NOTIFY searchTextChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
  Q_PROPERTY(int itemCount READ itemCount NOTIFY stateChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList linkedBookmarks READ linkedBookmarks NOTIFY rowsChanged)
  Q_PROPERTY(bool isMusic READ isMusic NOTIFY categoryChanged)
  Q_PROPERTY(bool tallArtwork READ tallArtwork NOTIFY categoryChanged)
  Q_PROPERTY(QString emoji READ emoji NOTIFY categoryChanged)
  Q_PROPERTY(QString symbol READ symbol NOTIFY categoryChanged)
  Q_PROPERTY(QStringList musicServices READ musicServices CONSTANT)

 public:
  explicit CategoryItemsModel(QObject* parent = nullptr);

  ResourceLibraryServices* service() const { return service_; }
  void setService(ResourceLibraryServices* service);
  const QString& categoryType() const { return type_; }
  void setCategoryType(const QString& type);
  int categoryCount() const { return static_cast<int>(count_); }
  void setCategoryCount(int count);
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  bool isLoading() const { return isLoading_; }
  QString loadError() const { return loadError_.value_or(QString()); }
  int itemCount() const { return static_cast<int>(items_.size()); }
  const std::vector<ResourceItem>& items() const { return items_; }
  QVariantList rows() const;
  QVariantList linkedBookmarks() const;
  bool isMusic() const;
  bool tallArtwork() const;
  QString emoji() const;
  QString symbol() const;
  QStringList musicServices() const;

  std::vector<ResourceItem> filteredItems() const;
  std::vector<Bookmark> linkedSaves() const;
  // The save that is the source of a resource: by id or docId, else the one loaded save whose
  // display title equals the resource's source title (or name), ignoring case.
  std::optional<Bookmark> sourceBookmark(const ResourceItem& item) const;
  static std::optional<Bookmark> sourceBookmark(const ResourceItem& item, const BookmarkRows& saves);

  // Back to the state of a page just opened: no items, no search, no error.
  Q_INVOKABLE void reset();
  // Starts a load unless one runs.
  Q_INVOKABLE void load();
  // The row's linked save id, or empty after opening its music or web search.
  Q_INVOKABLE QString openRow(int row);
  Q_INVOKABLE void openMusicService(int row, int serviceIndex);
  Q_INVOKABLE void searchWeb(int row);
  // The inspector's detail of a resource: its source save's id when that save is loaded, and the
  // card's texts ("sourceBookmarkId", "name", "subtitle", "hasSubtitle", "linked", "added",
  // "ingredients", "instructions", "sourceURL").
  Q_INVOKABLE QVariantMap resourceDetail(const QVariantMap& resource) const;
  Q_INVOKABLE void openSource(const QVariantMap& resource);
  // The display title of a loaded save; empty when it is not loaded.
  Q_INVOKABLE QString bookmarkTitle(const QString& id) const;
  // The item of a filtered row as the inspector selection carries it.
  Q_INVOKABLE QVariantMap resourceAt(int row) const;

 Q_SIGNALS:
  void serviceChanged();
  void categoryChanged();
  void categoryCountChanged();
  void searchTextChanged();
  void stateChanged();
  void rowsChanged();

 private:
  QCoro::Task<void> loadTask();
  std::optional<QString> linkedSaveID(const ResourceItem& item) const;

  ResourceLibraryServices* service_ = nullptr;
  QString type_;
  qint64 count_ = 0;
  QString searchText_;
  bool trimsSearch_ = false;
  std::vector<ResourceItem> items_;
  bool isLoading_ = false;
  std::optional<QString> loadError_;
  std::optional<QString> loadingType_;
};

}  // namespace mivo
