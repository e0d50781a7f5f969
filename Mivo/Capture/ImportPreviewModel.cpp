/*
 * Holds a copy of at most kMaxRows items and answers a view's requests for cells from it. setItems
 * swaps the rows inside a model reset, after which the view asks rowCount and data afresh, using
 * the names roleNames gives to QML.
 */
#include "Capture/ImportPreviewModel.hpp"

namespace mivo {

void ImportPreviewModel::setItems(const std::vector<ImportedBookmark>& items) {
  beginResetModel();
  const auto shown = std::min<std::size_t>(items.size(), kMaxRows);
  rows_.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown));
  endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and a row has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ImportedBookmark& item = rows_[std::size_t(index.row())];
  switch (role) {
    case titleRole:
      return item.title;
    case urlRole:
      return item.url;
    case folderRole:
      // An empty folder shows the same dash as none.
      return item.folder && !item.folder->isEmpty() ? *item.folder : QStringLiteral("—");
    case sourceRole:
      return importSourceLabel(item.source);
    case lastRole:
      return index.row() == rowCount() - 1;
    default:
      return {};
  }
}

QHash<int, QByteArray> ImportPreviewModel::roleNames() const {
  return {{titleRole, "title"},
          {urlRole, "url"},
          {folderRole, "folder"},
          {sourceRole, "source"},
          {lastRole, "last"}};
}

}  // namespace mivo
