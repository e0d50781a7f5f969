/*
 * Answers views from one snapshot of saves and turns the replacement of the whole list into
 * removals, insertions and value updates. setBookmarks first compares the old rows with the new
 * ones, then swaps the snapshot behind bookmarks_ between Qt's begin and end calls, so that
 * rowCount and data agree with what views have been told at each step. Changed values are reported
 * last, by their row in the new list.
 */
#include "Bookmarks/BookmarkListModel.hpp"

#include "Data/OptionalVariant.hpp"

#include <QDateTime>

namespace mivo {

// The list is flat: a row has no children, so a valid parent answers 0.
int BookmarkListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant BookmarkListModel::data(const QModelIndex& index, int role) const {
  // Turns away an empty index, a row past the end and an index of another model before the row is
  // used for the lookup.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Bookmark& b = (*bookmarks_)[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole:
      return b.id();
    case Qt::DisplayRole:
    case DisplayTitleRole:
      return b.displayTitle();
    case PreviewTextRole:
      return optionalVariant(b.previewText());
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
      return optionalVariant(b.category);
    case TagsRole:
      return b.tags.value_or(QStringList());
    case CreatedAtRole:
      // createdAt counts seconds and Qt takes milliseconds: 1.5 becomes 1500.
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(b.createdAt * 1000.0), Qt::UTC);
    case OriginalURLRole:
      return optionalVariant(b.originalUrl);
    case UserNoteRole:
      return optionalVariant(b.userNote());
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

// QML delegates bind to these strings, so a renamed one must be renamed there too. The base
// class's names are not merged in.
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

// From A B C D to A X D, head and tail are both 1, which leaves two old rows and one new: rows 1
// to 2 are removed, then row 1 is inserted.
void BookmarkListModel::setBookmarks(BookmarkRows nextList) {
  const BookmarkRows& old = *bookmarks_;
  const BookmarkRows& next = nextList;
  const std::size_t oldSize = old.size(), newSize = next.size();
  // Rows whose identity is unchanged at the head and at the tail stay rows. A row both lists
  // share is the same save.
  const auto same = [](const Bookmark& a, const Bookmark& b) { return &a == &b || a.hasSameID(b); };
  const auto equal = [](const Bookmark& a, const Bookmark& b) { return &a == &b || a == b; };
  std::vector<int> changed;
  std::size_t head = 0;
  for (auto o = old.begin(), n = next.begin(); head < oldSize && head < newSize && same(*o, *n);
       ++o, ++n, ++head) {
    if (!equal(*o, *n)) changed.push_back(static_cast<int>(head));
  }
  std::size_t tail = 0;
  // Bounded by what head left over, so that no row is counted in both: from A to A B, head is 1,
  // oldSize - head is 0 and the loop does not run.
  for (auto o = old.end(), n = next.end(); tail < oldSize - head && tail < newSize - head; ++tail) {
    --o;
    --n;
    if (!same(*o, *n)) break;
    if (!equal(*o, *n)) changed.push_back(static_cast<int>(newSize - 1 - tail));
  }

  const auto middleOld = static_cast<int>(oldSize - head - tail);
  const auto middleNew = static_cast<int>(newSize - head - tail);
  const int first = static_cast<int>(head);
  // The rows views read between the removal and the insertion: the unchanged head and tail.
  // Only a middle that is both removed and inserted needs them as a list of their own.
  auto nextSnapshot = std::make_shared<const BookmarkRows>(std::move(nextList));
  if (middleOld > 0) {
    beginRemoveRows({}, first, first + middleOld - 1);
    if (middleNew > 0) {
      BookmarkRows::Builder kept;
      kept.append(*nextSnapshot, 0, head);
      kept.append(*nextSnapshot, newSize - tail, newSize);
      bookmarks_ = std::make_shared<const BookmarkRows>(std::move(kept).build());
    } else {
      bookmarks_ = nextSnapshot;
    }
    endRemoveRows();
  }
  if (middleNew > 0) {
    beginInsertRows({}, first, first + middleNew - 1);
    bookmarks_ = nextSnapshot;
    endInsertRows();
  }
  // Every row now matches the new list by identity; take its values and report the changed ones.
  bookmarks_ = std::move(nextSnapshot);
  // Waits until the new snapshot is in place, because the tail's row numbers are those of the new
  // list and views read the values during the signal.
  for (const int row : changed) Q_EMIT dataChanged(index(row), index(row));
  if (oldSize != newSize) Q_EMIT countChanged();
}

}  // namespace mivo
