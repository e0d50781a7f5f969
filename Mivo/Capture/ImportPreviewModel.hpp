// ImportPreviewModel: the import queue's preview table: the first 100 items, in the order the
// reader produced them, each with its title, address, folder ("—" without one), source label and
// whether it is the last row shown. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <vector>

#include "Capture/ImportReaders.hpp"

namespace mivo {

class ImportPreviewModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the import sheet")

 public:
  static constexpr int kMaxRows = 100;
  enum Role { titleRole = Qt::UserRole + 1, urlRole, folderRole, sourceRole, lastRole };

  using QAbstractListModel::QAbstractListModel;
  void setItems(const std::vector<ImportedBookmark>& items);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<ImportedBookmark> rows_;
};

}  // namespace mivo
