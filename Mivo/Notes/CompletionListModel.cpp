/*
 * Stores the suggestions for the popup and the row that is highlighted among them. setRows swaps
 * the rows and chooses the highlight, moveHighlight steps it, and both pass through
 * setHighlighted, which signals only real changes. When setRows returns, the highlight is a valid
 * row, or -1 if there are none.
 */
#include "Notes/CompletionListModel.hpp"

#include <algorithm>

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

void CompletionListModel::setRows(std::vector<CompletionEngine::Suggestion> rows, bool reopened) {
  int next = rows.empty() ? -1 : 0;
  // The highlight follows the suggestion's id, looked up in the old rows before they are replaced.
  // If "note:b" was row 1 and is now row 2, the highlight moves to 2; if it is gone, it falls back
  // to row 0.
  if (!reopened && highlighted_ >= 0) {
    const QString& id = rows_[static_cast<std::size_t>(highlighted_)].id;
    const auto kept = std::find_if(rows.begin(), rows.end(),
                                   [&id](const CompletionEngine::Suggestion& row) { return row.id == id; });
    if (kept != rows.end()) next = static_cast<int>(kept - rows.begin());
  }
  // Equal rows skip the reset, so the view need not rebuild its items.
  if (rows != rows_) {
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
  }
  // Set after the swap, so that listeners find the new row in place.
  setHighlighted(next);
}

void CompletionListModel::moveHighlight(int step) {
  // std::clamp needs its lower bound no higher than its upper, and without rows the upper would be
  // -1.
  if (rows_.empty()) return;
  setHighlighted(std::clamp(highlighted_ + step, 0, count() - 1));
}

void CompletionListModel::setHighlighted(int row) {
  if (row == highlighted_) return;
  highlighted_ = row;
  Q_EMIT highlightedChanged();
}

}  // namespace mivo
