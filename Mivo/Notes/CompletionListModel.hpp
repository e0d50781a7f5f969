// CompletionListModel: the rows of the open link or mention completion, for the popup under the
// caret. Main thread only.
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

 public:
  enum Role { SuggestionIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const std::vector<CompletionEngine::Suggestion>& rows() const { return rows_; }
  void setRows(std::vector<CompletionEngine::Suggestion> rows);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<CompletionEngine::Suggestion> rows_;
};

}  // namespace mivo
