// CanvasListModel: the rows and state of the canvas list page over the canvas store: the canvases
// whose shown title contains the trimmed query (case- and diacritic-insensitive), in the store's
// order; the page's state ("loading", "unavailable" when a failed load left it empty, "empty",
// "noMatch", "table") and what an empty page says; and "New canvas", one
// create at a time, which opens the new canvas once the store lists it (or after about 1 s).
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <vector>

#include "Canvas/CanvasService.hpp"
#include "Data/EmptyListWords.hpp"

namespace mivo {

class CanvasListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasService* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int count READ count NOTIFY rowsRefreshed)
  Q_PROPERTY(QString state READ state NOTIFY rowsRefreshed)
  // While the store holds no canvas: why (its failed load's words, or that there is none yet).
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY rowsRefreshed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY rowsRefreshed)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY rowsRefreshed)
  Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
  Q_PROPERTY(QString createError READ createError NOTIFY createErrorChanged)
  Q_PROPERTY(bool showCreateError READ showCreateError WRITE setShowCreateError NOTIFY createErrorChanged)

 public:
  enum Role { CanvasIdRole = Qt::UserRole + 1, TitleRole, ItemCountRole, UpdatedRole, AccessibleValueRole };

  explicit CanvasListModel(QObject* parent = nullptr);

  // Case- and diacritic-insensitive containment of user-visible text.
  static bool containsFolded(const QString& text, const QString& query);
  // Indexes into `canvases` of the rows shown for `query`.
  static std::vector<std::size_t> filtered(const std::vector<MivoCanvas>& canvases, const QString& query);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  CanvasService* service() const { return service_; }
  void setService(CanvasService* service);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  int count() const { return static_cast<int>(rows_.size()); }
  QString state() const;
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }
  bool creating() const { return creating_; }
  QString createError() const { return createError_; }
  bool showCreateError() const { return showCreateError_; }
  void setShowCreateError(bool show);

  Q_INVOKABLE void createAndOpenCanvas();
  Q_INVOKABLE void select(const QString& id);

 Q_SIGNALS:
  void serviceChanged();
  void queryChanged();
  void rowsRefreshed();
  void creatingChanged();
  void createErrorChanged();
  // The canvas to open (after a click or a create).
  void canvasSelected(const QString& id);

 private:
  void rebuild();
  void setCreating(bool creating);

  QPointer<CanvasService> service_;
  QString query_;
  bool creating_ = false;
  QString createError_;
  bool showCreateError_ = false;
  std::vector<std::size_t> rows_;
};

}  // namespace mivo
