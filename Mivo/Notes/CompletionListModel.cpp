#include "Notes/CompletionListModel.hpp"

namespace mivo {

int CompletionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CompletionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const CompletionEngine::Suggestion& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case SuggestionIdRole:
      return row.id;
    case TitleRole:
      return row.title;
    case SubtitleRole:
      return row.subtitle.value_or(QString());
    case IconRole:
      return row.icon;
    default:
      return {};
  }
}

QHash<int, QByteArray> CompletionListModel::roleNames() const {
  return {{SuggestionIdRole, "suggestionId"},
          {TitleRole, "title"},
          {SubtitleRole, "subtitle"},
          {IconRole, "icon"}};
}

void CompletionListModel::setRows(std::vector<CompletionEngine::Suggestion> rows) {
  if (rows == rows_) return;
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (countChanges) Q_EMIT countChanged();
}

}  // namespace mivo
