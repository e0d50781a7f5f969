// SaveMediaModel: the film, book and song rows of a save's detail page. The page hands in the
// save's resources; the films, shows, books and songs among them become rows whose artwork the
// artwork resolver fills in, and songs play through the music coordinator. Finds the external
// services through its QML engine and stays empty without them. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"

namespace mivo {

class ExternalComposition;

class SaveMediaModel : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantList resources READ resources WRITE setResources NOTIFY resourcesChanged)
  Q_PROPERTY(int count READ count NOTIFY changed)
  // The rows as values (name, kind, symbol, imageUrl, isSong), for views that take plain lists.
  Q_PROPERTY(QVariantList rows READ rowValues NOTIFY changed)
  // The music coordinator's failure of the last song played from these rows.
  Q_PROPERTY(QString playError READ playError NOTIFY changed)

 public:
  enum Role { NameRole = Qt::UserRole + 1, KindRole, SymbolRole, ImageRole, IsSongRole };

  explicit SaveMediaModel(QObject* parent = nullptr);
  // An artwork lookup still awaited ends here, and nothing of it is shown.
  ~SaveMediaModel() override;

  void classBegin() override {}
  void componentComplete() override;
  // The services the rows use; found through the engine when made by QML.
  void setServices(ExternalComposition* services);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QVariantList resources() const { return resources_; }
  void setResources(const QVariantList& resources);
  int count() const { return static_cast<int>(items_.size()); }
  const std::vector<ResourceItem>& items() const { return items_; }
  QVariantList rowValues() const;
  bool isLoading() const { return loading_ > 0; }
  QString playError() const { return playError_; }

  Q_INVOKABLE void play(int row);

  // The canonical kind of a resource type when it is a film, show, book or song; empty otherwise.
  static QString mediaKind(const QString& type);
  // "Film", "TV show", "Documentary", "Book" or "Song".
  static QString kindLabel(const QString& kind);

 Q_SIGNALS:
  void resourcesChanged();
  void changed();

 private:
  QCoro::Task<void> reload();
  QCoro::Task<void> playItem(ResourceItem item);

  QPointer<ExternalComposition> services_;
  QVariantList resources_;
  std::vector<ResourceItem> items_;
  QString playError_;
  quint64 generation_ = 0;
  int loading_ = 0;
};

}  // namespace mivo
