// VisibleSavesModel: the saves the library list shows, in display order, with whether each is
// the open save or part of the multi-selection. Set by the window controller. Main thread.
#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <vector>

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class VisibleSavesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { SaveIDRole = Qt::UserRole + 1, TitleRole, SubtitleRole, URLRole, CategoryRole, SelectedRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setSaves(const std::vector<MainWindowSave>& saves);
  void setSelection(const QSet<QString>& selectedIDs);

 private:
  std::vector<MainWindowSave> saves_;
  QSet<QString> selected_;
};

}  // namespace mivo
