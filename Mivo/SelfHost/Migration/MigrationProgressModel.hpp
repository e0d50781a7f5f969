// The five progress rows of the migration sheet, one per family in run order, updated in place
// as the counts move (the sheet's rows are never rebuilt). Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QVariantMap>
#include <functional>

namespace mivo {

class MigrationProgressModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    FamilyRole = Qt::UserRole + 1,
    LabelRole,
    ValueRole,
    FinishedRole,
    HasTotalRole,
    StateWordRole,
    CountTextRole
  };

  // `rows` gives the current rows, each a map with the role names as keys.
  explicit MigrationProgressModel(std::function<QVariantList()> rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Takes the current rows; tells the view about the rows that changed.
  void refresh();

 private:
  std::function<QVariantList()> source_;
  QVariantList rows_;
};

}  // namespace mivo
