/*
 * Serves a flat list of maps to QML, with roles numbered by their place in the name list. New rows
 * replace the old ones as a whole.
 */
#include "Reflect/ReflectRowsModel.hpp"

namespace mivo {

ReflectRowsModel::ReflectRowsModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void ReflectRowsModel::setRows(std::vector<QVariantMap> rows) {
  // A reset makes views rebuild their delegates, so equal rows must not cause one.
  if (rows == rows_) return;
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  // Sent after the reset has ended, so a handler that reads the count or a row meets the new rows.
  if (countChanges) emit countChanged();
}

QVariantMap ReflectRowsModel::get(int row) const {
  if (row < 0 || row >= count()) return {};
  return rows_[static_cast<size_t>(row)];
}

int ReflectRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ReflectRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  // The inverse of roleNames: Qt::UserRole + 1 is slot 0, Qt::UserRole + 2 is slot 1. Built-in
  // roles such as Qt::DisplayRole come out negative and get an empty value.
  const int slot = role - Qt::UserRole - 1;
  if (slot < 0 || slot >= roles_.size()) return {};
  return rows_[static_cast<size_t>(index.row())].value(QString::fromLatin1(roles_[slot]));
}

QHash<int, QByteArray> ReflectRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

}  // namespace mivo
