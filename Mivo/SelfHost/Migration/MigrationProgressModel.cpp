/*
 * Serves a held snapshot of rows to a Qt view and, on refresh, replaces only the entries that
 * differ, so the row count stays what it was at construction.
 */
#include "SelfHost/Migration/MigrationProgressModel.hpp"

namespace mivo {

// Members initialise in declaration order, so source_ must stay declared before rows_, whose
// initialiser calls it.
MigrationProgressModel::MigrationProgressModel(std::function<QVariantList()> rows, QObject* parent)
    : QAbstractListModel(parent), source_(std::move(rows)), rows_(source_()) {}

int MigrationProgressModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MigrationProgressModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const auto names = roleNames();
  return rows_.at(index.row()).toMap().value(QString::fromLatin1(names.value(role)));
}

QHash<int, QByteArray> MigrationProgressModel::roleNames() const {
  return {{FamilyRole, "family"},      {LabelRole, "label"},       {ValueRole, "value"},
          {FinishedRole, "finished"},  {HasTotalRole, "hasTotal"}, {StateWordRole, "stateWord"},
          {CountTextRole, "countText"}};
}

void MigrationProgressModel::refresh() {
  const QVariantList fresh = source_();
  // Only positions present in both lists are compared: with 5 rows held and 6 fresh ones, the
  // sixth is ignored.
  for (int row = 0; row < fresh.size() && row < rows_.size(); ++row) {
    if (fresh.at(row) == rows_.at(row)) continue;
    rows_[row] = fresh.at(row);
    Q_EMIT dataChanged(index(row), index(row));
  }
}

}  // namespace mivo
