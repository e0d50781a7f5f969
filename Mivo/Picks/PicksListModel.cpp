/*
 * Keeps a copy of the picks and a parallel list of ids, so one row number addresses both. setPicks
 * replaces the two together inside a model reset, and pick() and data() read from them.
 */
#include "Picks/PicksListModel.hpp"

#include "Picks/PickTexts.hpp"

namespace mivo {

void PicksListModel::setPicks(const std::vector<VornPick>& picks) {
  const int before = count();
  beginResetModel();
  picks_ = picks;
  ids_.clear();
  ids_.reserve(static_cast<qsizetype>(picks_.size()));
  // Exactly one id per pick, in the same order: pick() uses a position in ids_ as an index into
  // picks_. A generated id is new on each call.
  for (const VornPick& p : picks_) ids_.push_back(p.firestoreId.value_or(newUpperUUID()));
  endResetModel();
  // Sent after the reset has ended, so a listener that reads the rows finds the new ones.
  if (count() != before) emit countChanged();
}

// The pointer leads into picks_ and holds only until the next setPicks; copy the pick to keep it
// longer.
const VornPick* PicksListModel::pick(const QString& id) const {
  const qsizetype at = ids_.indexOf(id);
  return at < 0 ? nullptr : &picks_[static_cast<size_t>(at)];
}

int PicksListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PicksListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const VornPick& p = picks_[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole:
      return ids_.at(index.row());
    case EmojiRole:
      return p.emoji;
    case TitleRole:
    case Qt::DisplayRole:
      return p.title;
    case DescriptionRole:
      return p.description.value_or(QString());
    case IsPublicRole:
      return p.isPublic;
    case IsSealedRole:
      return p.isSealed;
    case CountLabelRole:
      return p.countLabel();
    case AccessibilityLabelRole:
      return picks::cardAccessibilityLabel(p);
    default:
      return {};
  }
}

QHash<int, QByteArray> PicksListModel::roleNames() const {
  return {{IdRole, "pickId"},
          {EmojiRole, "emoji"},
          {TitleRole, "title"},
          {DescriptionRole, "pickDescription"},
          {IsPublicRole, "isPublic"},
          {IsSealedRole, "isSealed"},
          {CountLabelRole, "countLabel"},
          {AccessibilityLabelRole, "accessibilityLabel"}};
}

}  // namespace mivo
