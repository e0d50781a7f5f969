// SettingsSectionsModel: the entries of the settings sidebar as a list model, one per row of the
// screen table with a settings entry, in table order: the section's name, title and symbol.
// Fixed for the model's life; main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

namespace mivo {

class SettingsSectionsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  enum Role { SectionRole = Qt::UserRole + 1, TitleRole, SymbolRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
};

}  // namespace mivo
