// The browsers the Ingestion tab's cookie picker offers, in case order: no browser, then those
// whose cookies yt-dlp can read on this system, each with its label ("label") and the raw value
// the setting stores ("value"). Main thread.
#pragma once

#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "SelfHost/CookieBrowsers.hpp"

namespace mivo {

class CookieBrowserOptions : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { labelRole = Qt::UserRole + 1, valueRole };
  explicit CookieBrowserOptions(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The row of `browser`, -1 when it is not offered.
  int rowOf(SelfHostCookieBrowser browser) const;
  std::optional<SelfHostCookieBrowser> browserAt(int row) const;

 private:
  std::vector<SelfHostCookieBrowser> browsers_;
};

}  // namespace mivo
