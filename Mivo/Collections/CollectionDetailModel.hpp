// CollectionDetailModel: the page of one custom collection: its members by position (one row
// each), the selected member and whether its save's record is at hand for the detail page.
// Member loads never overlap; a reload keeps the selection by id; members changed elsewhere (the
// store's `membersChanged`) load again. A save's record is looked up in memory first, then
// fetched; an answer for an earlier selection is dropped. Main thread (a QML object).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QPointer>
#include <optional>

#include "Collections/CollectionSaves.hpp"
#include "Collections/MacCustomCollectionStore.hpp"

namespace mivo {

class CollectionDetailModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::MacCustomCollectionStore* store READ store WRITE setStore NOTIFY storeChanged)
  Q_PROPERTY(mivo::CollectionSaves* saves READ saves WRITE setSaves NOTIFY storeChanged)
  Q_PROPERTY(QString collectionId READ collectionId WRITE setCollectionId NOTIFY collectionChanged)
  Q_PROPERTY(QString name READ name NOTIFY collectionChanged)
  Q_PROPERTY(QString collectionDescription READ collectionDescription NOTIFY collectionChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
  Q_PROPERTY(QString contentState READ contentState NOTIFY stateChanged)
  Q_PROPERTY(QString incompleteNote READ incompleteNote NOTIFY stateChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY selectionChanged)
  Q_PROPERTY(QString detailBookmarkId READ detailBookmarkId NOTIFY selectionChanged)
  Q_PROPERTY(bool isLoadingDetail READ isLoadingDetail NOTIFY selectionChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TitleRole,
    TypeLabelRole,
    MediaIdRole,
    ImageUrlRole,
    PlaceholderRole,
    SelectedRole,
    LastRole,
  };

  explicit CollectionDetailModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  MacCustomCollectionStore* store() const { return store_; }
  void setStore(MacCustomCollectionStore* store);
  CollectionSaves* saves() const { return saves_; }
  void setSaves(CollectionSaves* saves);
  QString collectionId() const { return collectionId_; }
  void setCollectionId(const QString& id);
  QString name() const;
  QString collectionDescription() const;
  bool isLoading() const { return isLoading_; }
  QString errorMessage() const { return errorMessage_.value_or(QString()); }
  QString contentState() const;
  QString incompleteNote() const;
  int selectedIndex() const;
  QVariantMap selected() const;
  QString detailBookmarkId() const { return detailBookmarkId_.value_or(QString()); }
  bool isLoadingDetail() const { return isLoadingDetail_; }
  const std::vector<MacCustomCollectionItem>& items() const { return items_; }

  Q_INVOKABLE void loadItems(bool force);
  QCoro::Task<void> loadItemsTask(bool force);
  Q_INVOKABLE void selectRow(int row);
  Q_INVOKABLE void closeDetails();

 Q_SIGNALS:
  void storeChanged();
  void collectionChanged();
  void stateChanged();
  void selectionChanged();

 private:
  void setSelected(std::optional<MacCustomCollectionItem> item);
  QCoro::Task<void> loadSelectedBookmarkDetail();

  QPointer<MacCustomCollectionStore> store_;
  QPointer<CollectionSaves> saves_;
  QString collectionId_;
  std::vector<MacCustomCollectionItem> items_;
  bool isLoading_ = false;
  bool reloadAfterLoad_ = false;  // the members changed while a load ran
  std::optional<QString> errorMessage_;
  std::optional<MacCustomCollectionItem> selectedItem_;
  std::optional<QString> detailBookmarkId_;
  bool isLoadingDetail_ = false;
  quint64 detailGeneration_ = 0;
  quint64 loadGeneration_ = 0;
};

}  // namespace mivo
