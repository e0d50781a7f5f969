#include "Bookmarks/BookmarkListModel.hpp"

#include <QDateTime>

namespace mivo {

namespace {

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

}  // namespace

int BookmarkListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant BookmarkListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Bookmark& b = bookmarks_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole:
      return b.id();
    case Qt::DisplayRole:
    case DisplayTitleRole:
      return b.displayTitle();
    case PreviewTextRole:
      return optionalText(b.previewText());
    case SourceNameRole:
      return b.sourceName();
    case ThumbnailURLRole: {
      const auto url = b.thumbnailURL();
      return url ? QVariant(*url) : QVariant();
    }
    case TypeIconNameRole:
      return b.typeIconName();
    case CategoryIconNameRole:
      return b.categoryIconName();
    case CategoryRole:
      return optionalText(b.category);
    case TagsRole:
      return b.tags.value_or(QStringList());
    case CreatedAtRole:
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(b.createdAt * 1000.0), Qt::UTC);
    case OriginalURLRole:
      return optionalText(b.originalUrl);
    case UserNoteRole:
      return optionalText(b.userNote);
    case IsProcessingRole:
      return b.isProcessing();
    case IsNoteRole:
      return b.isNote();
    case IsRecipeRole:
      return b.isRecipe();
    case IsYouTubeRole:
      return b.isYouTube();
    default:
      return {};
  }
}

QHash<int, QByteArray> BookmarkListModel::roleNames() const {
  return {{IdRole, "bookmarkId"},
          {DisplayTitleRole, "displayTitle"},
          {PreviewTextRole, "previewText"},
          {SourceNameRole, "sourceName"},
          {ThumbnailURLRole, "thumbnailURL"},
          {TypeIconNameRole, "typeIconName"},
          {CategoryIconNameRole, "categoryIconName"},
          {CategoryRole, "category"},
          {TagsRole, "tags"},
          {CreatedAtRole, "createdAt"},
          {OriginalURLRole, "originalUrl"},
          {UserNoteRole, "userNote"},
          {IsProcessingRole, "isProcessing"},
          {IsNoteRole, "isNote"},
          {IsRecipeRole, "isRecipe"},
          {IsYouTubeRole, "isYouTube"}};
}

void BookmarkListModel::setBookmarks(std::vector<Bookmark> next) {
  const std::size_t oldSize = bookmarks_.size(), newSize = next.size();
  // Rows whose identity is unchanged at the head and at the tail stay rows.
  std::size_t head = 0;
  while (head < oldSize && head < newSize && bookmarks_[head].id() == next[head].id()) ++head;
  std::size_t tail = 0;
  while (tail < oldSize - head && tail < newSize - head &&
         bookmarks_[oldSize - 1 - tail].id() == next[newSize - 1 - tail].id())
    ++tail;

  std::vector<int> changed;
  for (std::size_t i = 0; i < head; ++i) {
    if (!(bookmarks_[i] == next[i])) changed.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < tail; ++i) {
    if (!(bookmarks_[oldSize - 1 - i] == next[newSize - 1 - i]))
      changed.push_back(static_cast<int>(newSize - 1 - i));
  }

  const auto middleOld = static_cast<int>(oldSize - head - tail);
  const auto middleNew = static_cast<int>(newSize - head - tail);
  const int first = static_cast<int>(head);
  if (middleOld > 0) {
    beginRemoveRows({}, first, first + middleOld - 1);
    bookmarks_.erase(bookmarks_.begin() + first, bookmarks_.begin() + first + middleOld);
    endRemoveRows();
  }
  if (middleNew > 0) {
    beginInsertRows({}, first, first + middleNew - 1);
    bookmarks_.insert(bookmarks_.begin() + first, next.begin() + first, next.begin() + first + middleNew);
    endInsertRows();
  }
  // Every row now matches `next` by identity; take the new values and report the changed ones.
  bookmarks_ = std::move(next);
  for (const int row : changed) Q_EMIT dataChanged(index(row), index(row));
  if (oldSize != newSize) Q_EMIT countChanged();
}

}  // namespace mivo
