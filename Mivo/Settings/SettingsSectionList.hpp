// SettingsSectionList: the rows of the settings section list, the settings entries of the screen
// table listed for the backend mode read at the last `refresh()` (the composition root calls it
// on every switch of backend, so the sidebar follows the mode at once): key, title and subtitle.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "Data/ScreenTable.hpp"

namespace mivo {

class SettingsSectionList : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its section list")

 public:
  enum Role { KeyRole = Qt::UserRole + 1, TitleRole, SubtitleRole };
  // `selfHosted` tells whether the self-host backend is the chosen one, read at each refresh.
  explicit SettingsSectionList(std::function<bool()> selfHosted, QObject* parent = nullptr);

  // Reads the backend mode again and rebuilds the rows when the shown sections changed.
  Q_INVOKABLE void refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::function<bool()> selfHosted_;
  std::vector<const Screen*> rows_;
};

}  // namespace mivo
