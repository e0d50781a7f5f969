// CollectionsOverviewModel: the state of the collections overview. Lists the store's
// collections that pass the search (one row per visible collection, in store order), keeps one
// collection selected, and loads members as previews for the collections on screen (the
// delegates that asked for one, and the selection), at most four requests at a time; a refresh
// pass publishes its previews in one change. Main thread (a QML object).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <deque>
#include <map>
#include <optional>

#include "Collections/MacCustomCollectionStore.hpp"

namespace mivo {

class CollectionsOverviewModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::MacCustomCollectionStore* store READ store WRITE setStore NOTIFY storeChanged)
  Q_PROPERTY(QString ownerId READ ownerId WRITE setOwnerId NOTIFY ownerIdChanged)
  Q_PROPERTY(int presentation READ presentation WRITE setPresentation NOTIFY presentationChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QString selectedCollectionId READ selectedCollectionId WRITE select NOTIFY selectionChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY refreshingChanged)
  Q_PROPERTY(QString previewError READ previewError NOTIFY previewErrorChanged)
  Q_PROPERTY(bool showPreviewBanner READ showPreviewBanner NOTIFY previewErrorChanged)
  Q_PROPERTY(QString contentState READ contentState NOTIFY contentChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY contentChanged)
  Q_PROPERTY(QString incompleteNote READ incompleteNote NOTIFY contentChanged)
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY selectionChanged)
  Q_PROPERTY(QVariantList boardColumns READ boardColumns NOTIFY contentChanged)
  Q_PROPERTY(QStringList presentationTitles READ presentationTitles CONSTANT)
  Q_PROPERTY(QStringList presentationSymbols READ presentationSymbols CONSTANT)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    NameRole,
    SubtitleRole,
    KindTitleRole,
    SaveCountRole,
    ItemCountRole,
    SymbolRole,
    SelectedRole,
    TilesRole,
  };
  enum Presentation { Gallery, Table, Board };
  Q_ENUM(Presentation)
  static constexpr int kPreviewParallelism = 4;

  explicit CollectionsOverviewModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  MacCustomCollectionStore* store() const { return store_; }
  void setStore(MacCustomCollectionStore* store);
  QString ownerId() const { return ownerId_; }
  void setOwnerId(const QString& owner);
  int presentation() const { return presentation_; }
  void setPresentation(int presentation);
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  QString selectedCollectionId() const { return selectedId_.value_or(QString()); }
  bool isRefreshing() const { return isRefreshing_; }
  QString previewError() const { return previewError_.value_or(QString()); }
  bool showPreviewBanner() const;
  QString contentState() const;
  QString countText() const;
  QString incompleteNote() const;
  QVariantMap selected() const;
  QVariantList boardColumns() const;
  static QStringList presentationTitles();
  static QStringList presentationSymbols();

  // The collections that pass the search, in store order.
  const std::vector<MacCustomCollection>& filtered() const { return filtered_; }
  std::optional<MacCustomCollection> selectedCollection() const;
  const std::map<QString, std::vector<MacCustomCollectionItem>>& previews() const { return previews_; }
  // The most member loads that ran at once so far.
  int peakConcurrentLoads() const { return peakRunning_; }

  Q_INVOKABLE void select(const QString& id);
  // Reloads the list and the previews on screen; a pass that starts while one runs is dropped.
  Q_INVOKABLE void refresh(bool force);
  QCoro::Task<void> refreshPass(bool force);
  // A delegate on screen wants its collection's preview; released when it leaves.
  Q_INVOKABLE void wantPreview(const QString& id);
  Q_INVOKABLE void releasePreview(const QString& id);
  // The sheet created this collection: selected, with an empty preview.
  Q_INVOKABLE void collectionCreated(const QString& id);

 Q_SIGNALS:
  void storeChanged();
  void ownerIdChanged();
  void presentationChanged();
  void searchTextChanged();
  void selectionChanged();
  void refreshingChanged();
  void previewErrorChanged();
  void contentChanged();
  // A refresh pass published its previews.
  void passFinished();

 private:
  struct Request {
    QString id;
    bool force = false;
    quint64 pass = 0;  // 0: a single preview outside a pass
    QString owner;     // whose members these are
  };
  struct Pass {
    quint64 id = 0;
    bool force = false;
    QString owner;
    QSet<QString> requested;
    std::map<QString, std::vector<MacCustomCollectionItem>> working;
    int outstanding = 0;
  };

  void storeCollectionsChanged();
  void rebuild();
  void keepSelection();
  QVariantMap collectionMap(const MacCustomCollection& collection) const;
  QVariantList tiles(const QString& id, int limit) const;
  void request(const QString& id);
  void pump();
  QCoro::Task<void> load(Request request);
  void finishPass();
  void setRefreshing(bool on);
  void setPreviewError(std::optional<QString> message);

  QPointer<MacCustomCollectionStore> store_;
  QString ownerId_;
  int presentation_ = Gallery;
  QString searchText_;
  std::optional<QString> selectedId_;
  bool isRefreshing_ = false;
  std::optional<QString> previewError_;
  std::vector<MacCustomCollection> filtered_;
  std::map<QString, std::vector<MacCustomCollectionItem>> previews_;
  QHash<QString, int> wanted_;  // delegates on screen per collection
  QSet<QString> inFlight_;      // single previews queued or loading
  std::deque<Request> queue_;
  int running_ = 0;
  int peakRunning_ = 0;
  std::optional<Pass> pass_;
  quint64 nextPass_ = 0;
};

}  // namespace mivo
