// CanvasDocumentModel: one canvas of the store as the canvas page shows it until the free-form
// editor arrives: its title and its cards in drawing order (kind, shown title), adding a note or
// save card picked in the add-item sheet (at most once per item) and "Auto-arrange" through the
// arranger, one arrange at a time; each change is saved through the store. Main thread.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration>

#include "Canvas/CanvasService.hpp"

namespace mivo {

class CanvasDocumentModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasService* service READ service WRITE setService NOTIFY serviceChanged)
  // The canvas's id, or a sidebar key "canvas:<id>".
  Q_PROPERTY(QString canvasId READ canvasId WRITE setCanvasId NOTIFY canvasChanged)
  Q_PROPERTY(bool exists READ exists NOTIFY canvasChanged)
  Q_PROPERTY(QString title READ title NOTIFY canvasChanged)
  Q_PROPERTY(int count READ count NOTIFY canvasChanged)
  Q_PROPERTY(bool arranging READ arranging NOTIFY busyChanged)
  Q_PROPERTY(QString message READ message NOTIFY busyChanged)

 public:
  enum Role { NodeIdRole = Qt::UserRole + 1, KindRole, TitleRole, IconRole };

  explicit CanvasDocumentModel(QObject* parent = nullptr);

  // The card a picked item adds: "note:" or "bookmark:" + refId, 220 by 96, one row below the
  // lowest card (at the origin on an empty canvas); none when the item is already there.
  static std::optional<CanvasNode> cardFor(const QString& refId, CanvasNode::Kind kind,
                                           const std::vector<CanvasNode>& nodes);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  CanvasService* service() const { return service_; }
  void setService(CanvasService* service);
  QString canvasId() const { return id_; }
  void setCanvasId(const QString& id);
  bool exists() const;
  QString title() const;
  int count() const { return static_cast<int>(nodes_.size()); }
  bool arranging() const { return arranging_; }
  QString message() const { return message_; }

  // `kind` is "note" or "bookmark".
  Q_INVOKABLE void addItem(const QString& refId, const QString& kind);
  Q_INVOKABLE void autoArrange();

 Q_SIGNALS:
  void serviceChanged();
  void canvasChanged();
  void busyChanged();

 private:
  void reload();
  void save(std::vector<CanvasNode> nodes);
  void setBusy(bool arranging, QString message);

  QPointer<CanvasService> service_;
  QString id_;
  std::vector<CanvasNode> nodes_;
  bool arranging_ = false;
  QString message_;
};

}  // namespace mivo
