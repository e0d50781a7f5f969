// BookmarkListModel: the published list of saves as a Qt list model for QML, one row per save
// with its derived display values as roles. Replacing the list reports the smallest change it
// finds (rows inserted or removed between an unchanged head and tail, changed rows updated),
// so views keep their scroll position. The list is one shared, immutable snapshot: readers that
// keep it (the library's pipeline) share the saves instead of copying them, and a new list made
// from it shares the rows it keeps (BookmarkRows). Main thread only.
#pragma once

#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

class BookmarkListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    DisplayTitleRole,
    PreviewTextRole,
    SourceNameRole,
    ThumbnailURLRole,
    TypeIconNameRole,
    CategoryIconNameRole,
    CategoryRole,
    TagsRole,
    CreatedAtRole,
    OriginalURLRole,
    UserNoteRole,
    IsProcessingRole,
    IsNoteRole,
    IsRecipeRole,
    IsYouTubeRole,
  };

  explicit BookmarkListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  using Snapshot = std::shared_ptr<const BookmarkRows>;

  int count() const { return static_cast<int>(bookmarks_->size()); }
  const BookmarkRows& bookmarks() const { return *bookmarks_; }
  // The current list; a new snapshot whenever it changes, never null.
  Snapshot snapshot() const { return bookmarks_; }
  void setBookmarks(BookmarkRows bookmarks);

 Q_SIGNALS:
  void countChanged();

 private:
  Snapshot bookmarks_ = std::make_shared<const BookmarkRows>();
};

}  // namespace mivo
