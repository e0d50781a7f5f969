// PicksListModel: the account's picks as the Picks page lists them, in the bookmark service's
// order, one row per pick with what its card shows. Each publication of the list gives every
// pick its id: its firestoreId, or for a pick without one an id that stays the same until the
// next publication. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <vector>

#include "Data/PickRecords.hpp"

namespace mivo {

class PicksListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Handed out by the Picks service")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    EmojiRole,
    TitleRole,
    DescriptionRole,
    IsPublicRole,
    IsSealedRole,
    CountLabelRole,
    AccessibilityLabelRole,
  };

  explicit PicksListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setPicks(const std::vector<VornPick>& picks);
  int count() const { return static_cast<int>(picks_.size()); }
  const QStringList& ids() const { return ids_; }
  // The first pick with this id, or null.
  const VornPick* pick(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  std::vector<VornPick> picks_;
  QStringList ids_;
};

}  // namespace mivo
