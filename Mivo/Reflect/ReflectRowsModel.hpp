// ReflectRowsModel: a list of plain rows for the Reflect views (chips, next steps, week bars,
// connection tiles, an entity's saves), each row a map of the role names given at construction.
// Replacing the rows resets the model only when they changed. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>
#include <vector>

namespace mivo {

class ReflectRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Handed out by the Reflect service")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit ReflectRowsModel(QByteArrayList roles, QObject* parent = nullptr);

  void setRows(std::vector<QVariantMap> rows);
  const std::vector<QVariantMap>& rows() const { return rows_; }
  int count() const { return static_cast<int>(rows_.size()); }
  Q_INVOKABLE QVariantMap get(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  QByteArrayList roles_;
  std::vector<QVariantMap> rows_;
};

}  // namespace mivo
