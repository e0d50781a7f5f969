// BookmarkListModel: the published list of saves as a Qt list model for QML, one row per save
// with its derived display values as roles. Replacing the list reports the smallest change it
// finds (rows inserted or removed between an unchanged head and tail, changed rows updated),
// so views keep their scroll position. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "Bookmarks/Bookmark.hpp"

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

  int count() const { return static_cast<int>(bookmarks_.size()); }
  const std::vector<Bookmark>& bookmarks() const { return bookmarks_; }
  void setBookmarks(std::vector<Bookmark> bookmarks);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<Bookmark> bookmarks_;
};

}  // namespace mivo
