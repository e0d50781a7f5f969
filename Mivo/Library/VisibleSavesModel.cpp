#include "Library/VisibleSavesModel.hpp"

#include "Data/EpochSeconds.hpp"
#include "Data/OptionalVariant.hpp"

#include <QHash>

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"

namespace mivo {

VisibleSavesModel::VisibleSavesModel(QObject* parent)
    : QAbstractListModel(parent),
      index_(std::make_unique<SaveIndex>(std::make_shared<const BookmarkRows>())),
      now_(epochSecondsNow) {}

int VisibleSavesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headLen_ + tailRev_.size());
}

int VisibleSavesModel::rowAt(int row) const {
  const auto r = static_cast<size_t>(row);
  return r < headLen_ ? head_[r] : tailRev_[tailRev_.size() - 1 - (r - headLen_)];
}

QVariant VisibleSavesModel::data(const QModelIndex& modelIndex, int role) const {
  if (!checkIndex(modelIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const int row = rowAt(modelIndex.row());
  if (row < 0 || row >= index_->size()) return {};
  const Bookmark& save = index_->at(row);
  switch (role) {
    case Qt::DisplayRole:
    case DisplayTitleRole:
      return save.displayTitle();
    case IdRole:
      return index_->id(row);
    case CategoryRole:
      return optionalVariant(save.category);
    case TypeRole:
      return save.type.value_or(QString());
    case PlatformRole:
      return optionalVariant(save.platform);
    case OriginalUrlRole:
      return optionalVariant(save.originalUrl);
    case StatusRole:
      return optionalVariant(save.status);
    case IsNoteRole:
      return save.isNote();
    case HasWebLinkRole:
      return webURL(save.originalUrl).has_value();
    case IsSelectedRole:
      return isSelected_ && isSelected_(index_->id(row));
    case CardDataRole:
      return bookmarkCardData(save, now_());
    case RowDataRole:
      return bookmarkRowData(save, now_());
    default:
      return {};
  }
}

QHash<int, QByteArray> VisibleSavesModel::roleNames() const {
  return {{IdRole, "saveId"},
          {DisplayTitleRole, "displayTitle"},
          {CategoryRole, "category"},
          {TypeRole, "saveType"},
          {PlatformRole, "platform"},
          {OriginalUrlRole, "originalUrl"},
          {StatusRole, "status"},
          {IsNoteRole, "isNote"},
          {HasWebLinkRole, "hasWebLink"},
          {IsSelectedRole, "isSelected"},
          {CardDataRole, "cardData"},
          {RowDataRole, "rowData"}};
}

void VisibleSavesModel::update(const PipelineInputs& inputs,
                               const std::vector<LibrarySmartCollection>& smartCollections) {
  std::vector<int> current(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(headLen_));
  transition(std::move(current), visibleSaveRows(*index_, inputs, smartCollections), {});
}

void VisibleSavesModel::replaceSnapshot(SaveSnapshot saves, const PipelineInputs& inputs,
                                        const std::vector<LibrarySmartCollection>& smartCollections) {
  // A save keeps its row when the new snapshot holds the same id at the same occurrence. Rows
  // of a head both snapshots share (a page added at the end, the usual change of a load) map to
  // themselves, and so do the rows of a tail they hold unchanged (saves put on top, an import's
  // or a new save's); only the rows between are matched by id.
  const int before = index_->size();
  const int after = static_cast<int>(saves->size());
  int tail = 0;
  while (tail < before && tail < after &&
         index_->at(before - 1 - tail) == (*saves)[static_cast<size_t>(after - 1 - tail)])
    ++tail;
  // The unchanged head keeps what the index knows of its rows too.
  int same = 0;
  while (same < before - tail && same < after - tail &&
         index_->at(same) == (*saves)[static_cast<size_t>(same)])
    ++same;
  auto next = std::make_unique<SaveIndex>(std::move(saves), *index_, same, tail);
  int head = same;
  while (head < before - tail && head < after - tail && index_->at(head).hasSameID(next->at(head))) ++head;
  std::vector<int> mapped(static_cast<size_t>(before), -1);
  for (int row = 0; row < head; ++row) mapped[size_t(row)] = row;
  for (int row = before - tail; row < before; ++row) mapped[size_t(row)] = row + after - before;
  // The n-th row of an id between head and tail maps to the n-th row of that id between them in
  // the new snapshot. The smaller side's ids are held: a large library shown after its newest
  // rows (or with a few rows taken out) holds no second copy of every id.
  const int oldEnd = before - tail, newEnd = after - tail;
  if (head < oldEnd && head < newEnd) {
    const bool holdOld = oldEnd - head < newEnd - head;
    const SaveIndex& held = holdOld ? *index_ : *next;
    const SaveIndex& scanned = holdOld ? *next : *index_;
    struct Rows {
      std::vector<int> rows;
      size_t taken = 0;
    };
    QHash<QString, Rows> rowsById;
    rowsById.reserve(holdOld ? oldEnd - head : newEnd - head);
    for (int row = head; row < (holdOld ? oldEnd : newEnd); ++row) rowsById[held.id(row)].rows.push_back(row);
    for (int row = head; row < (holdOld ? newEnd : oldEnd); ++row) {
      const auto found = rowsById.find(scanned.id(row));
      if (found == rowsById.end() || found->taken == found->rows.size()) continue;
      const int match = found->rows[found->taken++];
      if (holdOld) {
        mapped[size_t(match)] = row;
      } else {
        mapped[size_t(row)] = match;
      }
    }
  }
  std::vector<char> changed(static_cast<size_t>(after), 0);
  for (int row = 0; row < before - tail; ++row) {
    const int to = mapped[size_t(row)];
    if (to >= 0 && !(index_->at(row) == next->at(to))) changed[size_t(to)] = 1;
  }
  std::vector<int> current;
  current.reserve(headLen_);
  for (size_t r = 0; r < headLen_; ++r) current.push_back(mapped[size_t(head_[r])]);
  // Rows now read from the new snapshot; a vanished save (-1) reads as empty until removed.
  rowOfLoadedValid_ = false;
  index_ = std::move(next);
  head_ = current;
  transition(std::move(current), visibleSaveRows(*index_, inputs, smartCollections), changed);
}

void VisibleSavesModel::transition(std::vector<int> current, std::vector<int> next,
                                   const std::vector<char>& changed) {
  // Lookups made while the views follow the change read the rows of that moment.
  const struct Invalidate {
    bool& valid;
    ~Invalidate() { valid = false; }
  } invalidate{rowOfLoadedValid_};
  rowOfLoadedValid_ = false;
  const auto size = static_cast<size_t>(index_->size());
  std::vector<int> positionInNext(size, -1);
  for (size_t j = 0; j < next.size(); ++j) positionInNext[size_t(next[j])] = static_cast<int>(j);
  const auto stays = [&](int row) { return row >= 0 && positionInNext[size_t(row)] >= 0; };

  // A change of more runs than views follow in good time (a search that keeps every third save of
  // a large library) is one reset: a view's cost of a change grows with its runs, not its rows.
  std::vector<char> shown(size, 0);
  for (int row : current) {
    if (row >= 0) shown[size_t(row)] = 1;
  }
  size_t runs = 0;
  bool inRun = false;
  for (int row : current) {
    const bool gone = !stays(row);
    runs += gone && !inRun ? 1 : 0;
    inRun = gone;
  }
  inRun = false;
  for (int row : next) {
    const bool fresh = !shown[size_t(row)];
    runs += fresh && !inRun ? 1 : 0;
    inRun = fresh;
  }
  if (runs > kMaxChangeRuns) {
    replaceInPlace(std::move(current), std::move(next), positionInNext);
    return;
  }

  // Removals, from the last row backwards; survivors move to the tail.
  head_ = std::move(current);
  headLen_ = head_.size();
  tailRev_.clear();
  for (auto i = static_cast<std::ptrdiff_t>(headLen_) - 1; i >= 0;) {
    if (stays(head_[size_t(i)])) {
      tailRev_.push_back(head_[size_t(i)]);
      headLen_ = size_t(i);
      --i;
      continue;
    }
    const auto last = i;
    while (i >= 0 && !stays(head_[size_t(i)])) --i;
    beginRemoveRows({}, static_cast<int>(i + 1), static_cast<int>(last));
    headLen_ = size_t(i + 1);
    endRemoveRows();
  }

  // Survivors in their new order; a layout change when that order differs.
  std::vector<char> survives(size, 0);
  for (int row : tailRev_) survives[size_t(row)] = 1;
  std::vector<int> common;
  common.reserve(tailRev_.size());
  for (int row : next) {
    if (survives[size_t(row)]) common.push_back(row);
  }
  const bool reordered = !std::equal(common.cbegin(), common.cend(), tailRev_.crbegin());
  if (reordered) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rankInCommon(size, -1);
    for (size_t k = 0; k < common.size(); ++k) rankInCommon[size_t(common[k])] = static_cast<int>(k);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& old : persistent) {
      moved.push_back(createIndex(rankInCommon[size_t(rowAt(old.row()))], old.column()));
    }
    tailRev_.assign(common.crbegin(), common.crend());
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // Insertions, from the first row forwards; survivors come off the tail.
  head_.clear();
  head_.reserve(next.size());
  headLen_ = 0;
  for (size_t j = 0; j < next.size();) {
    if (survives[size_t(next[j])]) {
      head_.push_back(tailRev_.back());
      tailRev_.pop_back();
      headLen_ = head_.size();
      ++j;
      continue;
    }
    size_t end = j;
    while (end < next.size() && !survives[size_t(next[end])]) ++end;
    beginInsertRows({}, static_cast<int>(j), static_cast<int>(end - 1));
    head_.insert(head_.end(), next.begin() + static_cast<std::ptrdiff_t>(j),
                 next.begin() + static_cast<std::ptrdiff_t>(end));
    headLen_ = head_.size();
    endInsertRows();
    j = end;
  }

  // Content changes of surviving saves, in runs.
  if (changed.empty()) return;
  for (size_t r = 0; r < headLen_;) {
    if (!changed[size_t(head_[r])] || !survives[size_t(head_[r])]) {
      ++r;
      continue;
    }
    size_t end = r;
    while (end < headLen_ && changed[size_t(head_[end])] && survives[size_t(head_[end])]) ++end;
    Q_EMIT dataChanged(index(static_cast<int>(r)), index(static_cast<int>(end - 1)));
    r = end;
  }
}

// Only a change of many runs comes here, so both lists have rows.
void VisibleSavesModel::replaceInPlace(std::vector<int> current, std::vector<int> next,
                                       const std::vector<int>& positionInNext) {
  const size_t before = current.size();
  const size_t after = next.size();
  head_ = std::move(current);
  headLen_ = before;
  tailRev_.clear();
  // The count changes at the end, where a view has the fewest rows to move: rows added there
  // read the last saves of the new list until the layout change puts every save in its place.
  if (after > before) {
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(after - 1));
    head_.insert(head_.end(), next.begin() + static_cast<std::ptrdiff_t>(before), next.end());
    headLen_ = after;
    endInsertRows();
  }
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& old : persistent) {
    const int row = rowAt(old.row());
    const int to = row >= 0 ? positionInNext[size_t(row)] : -1;
    moved.push_back(to >= 0 ? createIndex(to, old.column()) : QModelIndex());
  }
  // Rows past the new end keep what they read until they are removed below.
  std::copy(next.begin(), next.end(), head_.begin());
  changePersistentIndexList(persistent, moved);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  if (after < before) {
    beginRemoveRows({}, static_cast<int>(after), static_cast<int>(before - 1));
    head_.resize(after);
    headLen_ = after;
    endRemoveRows();
  }
  Q_EMIT rowsReplaced();
}

void VisibleSavesModel::setSelectionTest(std::function<bool(const QString&)> isSelected) {
  isSelected_ = std::move(isSelected);
}

void VisibleSavesModel::selectionChanged(const QSet<QString>& ids) {
  for (const QString& id : ids) {
    for (int loaded = index_->firstRowOf(id); loaded >= 0; loaded = index_->nextRowOf(loaded)) {
      const int row = rowShowing(loaded);
      if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {IsSelectedRole});
    }
  }
}

int VisibleSavesModel::rowShowing(int loaded) const {
  if (!rowOfLoadedValid_) {
    rowOfLoaded_.assign(static_cast<size_t>(index_->size()), -1);
    for (int row = 0; row < rowCount(); ++row) {
      const int at = rowAt(row);
      if (at >= 0 && at < index_->size() && rowOfLoaded_[size_t(at)] < 0) rowOfLoaded_[size_t(at)] = row;
    }
    rowOfLoadedValid_ = true;
  }
  return loaded >= 0 && loaded < index_->size() ? rowOfLoaded_[size_t(loaded)] : -1;
}

const Bookmark& VisibleSavesModel::saveAt(int row) const { return index_->at(rowAt(row)); }

QString VisibleSavesModel::idAt(int row) const { return index_->id(rowAt(row)); }

int VisibleSavesModel::firstRowOf(const QString& id) const {
  int first = -1;
  for (int loaded = index_->firstRowOf(id); loaded >= 0; loaded = index_->nextRowOf(loaded)) {
    const int row = rowShowing(loaded);
    if (row >= 0 && (first < 0 || row < first)) first = row;
  }
  return first;
}

std::vector<Bookmark> VisibleSavesModel::visibleBookmarks() const {
  std::vector<Bookmark> saves;
  saves.reserve(static_cast<size_t>(rowCount()));
  for (int row = 0; row < rowCount(); ++row) saves.push_back(saveAt(row));
  return saves;
}

}  // namespace mivo
