/*
 * Feeds a Qt view from two separate stores: the list of saves, which fixes rows and order, and the
 * set of selected ids, which only affects SelectedRole. Replacing the saves resets the whole
 * model, while a new selection announces a change of that one role, so the rows stay in place.
 */
#include "MainWindow/VisibleSavesModel.hpp"

#include <QUrl>

namespace mivo {
namespace {

QString subtitleOf(const MainWindowSave& save) {
  QStringList parts;
  const QString host = QUrl(save.originalUrl).host();
  // mid(4) drops exactly the four characters of the prefix; a host without it is shown whole.
  if (!host.isEmpty()) parts << (host.startsWith(QLatin1String("www.")) ? host.mid(4) : host);
  if (!save.category.isEmpty()) parts << save.category;
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

int VisibleSavesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(saves_.size());
}

QVariant VisibleSavesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(saves_.size())) return {};
  const MainWindowSave& save = saves_[static_cast<size_t>(index.row())];
  switch (role) {
    case SaveIDRole:
      return save.id();
    case TitleRole:
      return save.displayTitle();
    case SubtitleRole:
      return subtitleOf(save);
    case URLRole:
      return save.originalUrl;
    case CategoryRole:
      return save.category;
    case SelectedRole:
      return selected_.contains(save.id());
    default:
      return {};
  }
}

QHash<int, QByteArray> VisibleSavesModel::roleNames() const {
  return {{SaveIDRole, "saveId"}, {TitleRole, "title"},       {SubtitleRole, "subtitle"},
          {URLRole, "url"},       {CategoryRole, "category"}, {SelectedRole, "selected"}};
}

// Selected ids are left alone, so a save that returns to the list is marked again.
void VisibleSavesModel::setSaves(const std::vector<MainWindowSave>& saves) {
  beginResetModel();
  saves_ = saves;
  endResetModel();
}

void VisibleSavesModel::setSelection(const QSet<QString>& selectedIDs) {
  if (selectedIDs == selected_) return;
  selected_ = selectedIDs;
  // An empty model has no valid index to announce; five saves give rows 0 to 4.
  if (!saves_.empty())
    Q_EMIT dataChanged(index(0), index(static_cast<int>(saves_.size()) - 1), {SelectedRole});
}

}  // namespace mivo
