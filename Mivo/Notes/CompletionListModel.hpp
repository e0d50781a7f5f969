// CompletionListModel: the rows of the open link or mention completion, for the popup under the
// caret, and the highlighted row that Up, Down and Return drive (the first row after each opening;
// it stays on its suggestion while the rows change around it). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <vector>

#include "Notes/CompletionEngine.hpp"

namespace mivo {

class CompletionListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from a note editor")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // The highlighted row; -1 without rows.
  Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

 public:
  enum Role { SuggestionIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const std::vector<CompletionEngine::Suggestion>& rows() const { return rows_; }
  // New rows; `reopened`: a new completion, whose first row is highlighted.
  void setRows(std::vector<CompletionEngine::Suggestion> rows, bool reopened);
  int highlighted() const { return highlighted_; }
  // Moves the highlight by `step` rows, held at the first and the last.
  Q_INVOKABLE void moveHighlight(int step);

 Q_SIGNALS:
  void countChanged();
  void highlightedChanged();

 private:
  void setHighlighted(int row);

  std::vector<CompletionEngine::Suggestion> rows_;
  int highlighted_ = -1;
};

}  // namespace mivo
